// The recording's CSV files as rows of fields, for tests that read them back.
#pragma once

#include <string>
#include <vector>

namespace zk40test {

// The file's lines, each ending with CR LF, split at every comma (no quoting:
// the recording writes none). A last line without its CR LF fails the
// current test and comes back as the row {"<unterminated>", line}.
std::vector<std::vector<std::string>> readCsvRows(const std::string &path);

} // namespace zk40test
