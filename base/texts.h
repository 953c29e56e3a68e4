// Texts that code shows are text controls of the hidden panel TRANSPANEL, so a
// language file translates them with the panels. Fetched by number.
#pragma once

#define TEXT_SIZE 260
#define TEXT_SLOT_SIZE 256

// Text n of the current language in a static buffer that the next call
// overwrites; "???" when the panel or the control cannot be read.
char *Translate_Text(int n);

// Where the texts come from: the window reads its hidden text panel, a program
// without a window reads a language file. The source copies text n into buf
// (size bytes, terminated) and returns 1, or returns 0 when it has no such text.
typedef int (*TextSource)(int n, char *buf, int size);
void Texts_SetSource(TextSource source);   // null: every text reads "???"
