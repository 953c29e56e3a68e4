// Texts that code shows are the text controls of the hidden panel TRANSPANEL,
// so a language file translates them together with the panels.
#include "base/texts.h"

#include <cstring>

#include "base/globals.h"
#include "ui/userint.h"

char *Translate_Text(int n)
{
    static char text[TEXT_SIZE];
    // The handle is -1 until the panel is loaded; a failed read may leave the
    // buffer half-written, so it is replaced as a whole.
    if (TransPanel <= 0 || GetCtrlVal(TransPanel, n, text, TEXT_SIZE) < 0)
        std::strcpy(text, "???");
    return text;
}
