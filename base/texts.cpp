// Texts that code shows are the text controls of the hidden panel TRANSPANEL,
// so a language file translates them together with the panels. The source of
// the texts is installed by the program (see texts.h).
#include "base/texts.h"

#include <cstring>

static TextSource text_source = nullptr;

void Texts_SetSource(TextSource source)
{
    text_source = source;
}

char *Translate_Text(int n)
{
    static char text[TEXT_SIZE];
    // A failed read may leave the buffer half-written, so it is replaced as a whole.
    if (!text_source || !text_source(n, text, TEXT_SIZE))
        std::strcpy(text, "???");
    return text;
}
