// Any bytes as a parameter-set file: the reader must never crash, every key
// reads in every form, and any text it yields comes back unchanged through the
// writer and the reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    IniSet *ini = ini_new();
    ini_parse(ini, reinterpret_cast<const char *>(data), size);
    std::vector<char> buf(size + 2);
    std::vector<std::string> texts;
    IniSet *copy = ini_new();
    for (const std::string &section : ini_section_names(ini)) {
        for (const std::string &key : ini_key_names(ini, section.c_str())) {
            int n = 0;
            double d = 0;
            if (ini_get_string(ini, section.c_str(), key.c_str(), buf.data(), int(buf.size())) != 1)
                abort();   // a listed key is present
            ini_put_string(copy, "S", std::to_string(texts.size()).c_str(), buf.data());
            texts.push_back(buf.data());
            int ri = ini_get_int(ini, section.c_str(), key.c_str(), &n);
            int rd = ini_get_double(ini, section.c_str(), key.c_str(), &d);
            if (ri == 0 || rd == 0)
                abort();
            if (ri == 1 && (rd != 1 || d != n))
                abort();   // every integer is also that floating value
            if (rd == 1 && std::isnan(d))
                abort();
        }
    }
    // Every text read comes back unchanged through the writer.
    std::string text = ini_text(copy);
    IniSet *back = ini_new();
    ini_parse(back, text.data(), text.size());
    for (size_t i = 0; i < texts.size(); i++) {
        if (ini_get_string(back, "S", std::to_string(i).c_str(), buf.data(), int(buf.size())) != 1 ||
            texts[i] != buf.data())
            abort();
    }
    // What was read is written and read again without harm.
    text = ini_text(ini);
    IniSet *again = ini_new();
    ini_parse(again, text.data(), text.size());
    ini_dispose(again);
    ini_dispose(back);
    ini_dispose(copy);
    ini_dispose(ini);
    return 0;
}
