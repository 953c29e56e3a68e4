// INI-style parameter-set files: an in-memory set of sections and keys, written
// and read in the one syntax that installations exchange.
//
// Written form: sections and keys in ascending order of their names compared
// without letter case; "[NAME]" header, one "KEY = value" line per key, an empty
// line after each section; every line ends with CR LF. Integers "%d", floating
// values "%.16g", strings in double quotes with \t \n \r \" \\ and \xhh escapes.
// A value longer than 80 characters (escaped, without quotes) becomes the keys
// "KEY Line0001", "KEY Line0002", ... of at most 80 characters each, every piece
// of a string quoted, and no piece boundary inside an escape.
//
// Read form: lines end at CR, LF or NUL; leading blanks and ";" comment lines are
// skipped; names match without letter case; blanks around names and values are
// dropped; the pieces of a split value are joined in counter order. When a
// hand-made file holds a key twice, the later one counts.
//
// Numbers are formatted and scanned independently of the process's locale.
// No Qt here: the module is plain C++ so that any build can read the files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct IniSet;

// A new empty set, or null when no memory is left.
IniSet *ini_new(void);
void ini_dispose(IniSet *ini);

// Puts add the key to the section (created when needed) and replace a key of the
// same name. 1 on success, 0 when an argument is missing.
int ini_put_string(IniSet *ini, const char *section, const char *key, const char *text);
int ini_put_int(IniSet *ini, const char *section, const char *key, int value);
int ini_put_double(IniSet *ini, const char *section, const char *key, double value);

// Gets: 1 when the key is present and converts, 0 when it is absent, -1 when it
// is present but does not convert (the output is then left alone).
// A string is cut to fit size bytes, always terminated.
int ini_get_string(const IniSet *ini, const char *section, const char *key, char *buf, int size);
// A decimal integer in the signed 32-bit range, nothing else.
int ini_get_int(const IniSet *ini, const char *section, const char *key, int *value);
// A decimal floating-point number, or Inf, +Inf, -Inf in any letter case.
int ini_get_double(const IniSet *ini, const char *section, const char *key, double *value);

// The whole set in its written form.
std::string ini_text(const IniSet *ini);

// Adds what the bytes hold to the set (later keys replace earlier ones).
void ini_parse(IniSet *ini, const char *data, size_t size);
// Reads a file into the set: 0 on success, -1 when it cannot be opened or read,
// INI_ERR_WIDE when it holds 16- or 32-bit text (UTF-16, UTF-32). A UTF-8
// byte-order mark at its start is skipped.
// Only the first INI_READ_LIMIT bytes of a file are read; a parameter-set file
// is a few kilobytes.
#define INI_READ_LIMIT (8u << 20)
#define INI_ERR_WIDE (-2)
int ini_read_file(IniSet *ini, const char *path);

// Names as stored (first spelling seen), in written order.
std::vector<std::string> ini_section_names(const IniSet *ini);
std::vector<std::string> ini_key_names(const IniSet *ini, const char *section);
