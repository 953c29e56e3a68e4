/*
 * Reads the whole file as bytes, cuts it into lines at each CR LF and each line into fields at
 * every comma; a tail without CR LF fails the running test and ends the rows.
 */
#include "tests/support/csv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zk40test {

std::vector<std::vector<std::string>> readCsvRows(const std::string &path)
{
    // A file that cannot be opened gives empty text, so no rows and no failure.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "every line ends with CR LF: " << path;
            rows.push_back({"<unterminated>", text.substr(at)});
            break;
        }
        std::vector<std::string> fields;
        const std::string line = text.substr(at, end - at);
        size_t from = 0;
        while (true) {
            const size_t comma = line.find(',', from);
            // A line with n commas gives n+1 fields: "a,,b" gives {"a", "", "b"}, and an empty
            // line gives one empty field.
            fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        rows.push_back(fields);
        at = end + 2;
    }
    return rows;
}

} // namespace zk40test
