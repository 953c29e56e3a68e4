// The include rule of the layers: a layer's sources include headers of their
// own layer and of the layers under it, never of a layer above or beside it,
// and private headers (*_p.h) of their own layer only. The layers come from
// the build (ZK40_LAYERS in the top-level CMakeLists.txt), which links the
// libraries along the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each layer's own folders, and in uses its own name plus every layer reachable below it, so one
// lookup in uses answers whether an include is allowed.
struct Layer {
    std::string name;
    std::vector<std::string> folders;
    std::set<std::string> uses;   // itself and every layer under it
};

// getline drops a trailing empty field, so one is added back: "ui:ui:" gives "ui", "ui" and "",
// three fields, while empty text gives no parts at all.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

// The table as the build writes it: entries "name:folder,folder:below,below"
// from the bottom up, apart by blanks. Each layer it builds on must come
// before it, so the table has no circle. Empty with *error set when it is
// malformed.
std::vector<Layer> parseLayers(const std::string &table, std::string *error)
{
    std::vector<Layer> layers;
    std::map<std::string, size_t> byName;
    std::set<std::string> folders;
    std::istringstream in(table);
    std::string entry;
    // Entries are split on any whitespace by the stream; the order they come in is the order from
    // the bottom up.
    while (in >> entry) {
        const std::vector<std::string> fields = split(entry, ':');
        // Exactly three fields are needed and only the last may be empty: "ui:ui" has two fields,
        // and "ui::" has an empty folders field, so both are refused.
        if (fields.size() != 3 || fields[0].empty() || fields[1].empty()) {
            *error = "not name:folders:below: " + entry;
            return {};
        }
        Layer layer{fields[0], split(fields[1], ','), {fields[0]}};
        if (byName.count(layer.name)) {
            *error = "layer twice: " + layer.name;
            return {};
        }
        // The folder set spans all layers, so "ui:ui: base:ui:ui" fails because the folder ui is
        // already taken.
        for (const std::string &folder : layer.folders)
            if (folder.empty() || !folders.insert(folder).second) {
                *error = "folder empty or twice: " + entry;
                return {};
            }
        // Only layers parsed earlier can be found, and their uses are already complete, so copying
        // them makes uses transitive: in "a:a: b:b:a c:c,d:b" layer c gets {a, b, c}.
        for (const std::string &below : split(fields[2], ',')) {
            // An empty name comes from a bare trailing colon, as in "ui:ui:", and means the layer
            // builds on nothing.
            if (below.empty())
                continue;
            auto it = byName.find(below);
            if (it == byName.end()) {
                *error = layer.name + " builds on " + below + ", which is not below it";
                return {};
            }
            const std::set<std::string> &under = layers[it->second].uses;
            layer.uses.insert(under.begin(), under.end());
        }
        // The index is taken before the push, so it is the position the layer will have in layers.
        byName[layer.name] = layers.size();
        layers.push_back(layer);
    }
    // An empty table is refused too; the vector returned is then already empty.
    if (layers.empty())
        *error = "no layers";
    return layers;
}

// The layer whose folder a path (relative to the root) lies in, or null.
const Layer *layerOf(const std::vector<Layer> &layers, const std::string &path)
{
    // Without a slash, top is the whole path, but the check below then matches no layer, so
    // "t.moc" or "vector" belongs to none.
    const std::string top = path.substr(0, path.find('/'));
    for (const Layer &layer : layers)
        if (path.find('/') != std::string::npos
            && std::find(layer.folders.begin(), layer.folders.end(), top) != layer.folders.end())
            return &layer;
    return nullptr;
}

bool isSource(const fs::path &p)
{
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

// Every include of the layers' sources under root that breaks the rule, as
// "file:line: header (why)".
std::vector<std::string> violations(const fs::path &root, const std::vector<Layer> &layers)
{
    // Anchored at the line start, so "// #include" in a comment does not match; group 1 is the
    // opening quote or angle bracket and group 2 the header.
    static const std::regex include(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::vector<std::string> found;
    for (const Layer &layer : layers)
        for (const std::string &folder : layer.folders) {
            // A missing folder is reported as a finding and skipped, so the directory iterator
            // below never sees a path that is not there.
            if (!fs::is_directory(root / folder)) {
                found.push_back(folder + ": the folder of layer " + layer.name + " is missing");
                continue;
            }
            std::vector<fs::path> files;
            for (const auto &entry : fs::recursive_directory_iterator(root / folder))
                if (entry.is_regular_file() && isSource(entry.path()))
                    files.push_back(entry.path());
            // Sorted so the findings come in a fixed order, which the exact expected list in the
            // tests relies on.
            std::sort(files.begin(), files.end());
            for (const fs::path &file : files) {
                const std::string name = fs::relative(file, root).generic_string();
                std::ifstream in(file);
                std::string line;
                for (int number = 1; std::getline(in, line); number++) {
                    std::smatch m;
                    if (!std::regex_search(line, m, include))
                        continue;
                    std::string header = m[2].str();
                    // A header named beside the file (or relative to it) is that file.
                    const fs::path beside = file.parent_path() / header;
                    // Only quoted includes are resolved: "l2.h" in link/rs/x.cpp becomes
                    // link/rs/l2.h, and "../l_p.h" in link/rs/l2.h becomes link/l_p.h.
                    if (m[1] == "\"" && fs::exists(beside))
                        header = fs::relative(fs::weakly_canonical(beside), fs::weakly_canonical(root))
                                     .generic_string();
                    // The report shows the header as written in the source, not the resolved path.
                    const std::string where = name + ":" + std::to_string(number) + ": " + m[2].str();
                    const Layer *target = layerOf(layers, header);
                    // Angle includes outside any layer pass silently, and so do quoted ones
                    // without a slash; only quoted paths with a folder are flagged.
                    if (!target) {
                        // System and library headers; a generated file without a folder.
                        if (m[1] == "\"" && header.find('/') != std::string::npos)
                            found.push_back(where + " (outside the layers)");
                        continue;
                    }
                    // The layer check comes first, so an include that is both above the layer and
                    // private reports only "may not use"; a layer's own private headers are
                    // allowed.
                    if (!layer.uses.count(target->name))
                        found.push_back(where + " (layer " + layer.name + " may not use " + target->name + ")");
                    else if (target != &layer && header.size() > 4
                             && header.compare(header.size() - 4, 4, "_p.h") == 0)
                        found.push_back(where + " (a private header of layer " + target->name + ")");
                }
            }
        }
    return found;
}

// Indents each finding by two spaces on its own line for the failure message.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += "  " + line + "\n";
    return text;
}

TEST(Layers, EveryIncludeOfTheSystemKeepsToTheLayers)
{
    std::string error;
    // ZK40_LAYERS is the table string and ZK40_SOURCE_DIR the root the tree is read from.
    const std::vector<Layer> layers = parseLayers(ZK40_LAYERS, &error);
    ASSERT_EQ(error, "") << ZK40_LAYERS;
    const std::vector<std::string> found = violations(ZK40_SOURCE_DIR, layers);
    EXPECT_TRUE(found.empty()) << found.size() << " includes break the layer rule:\n" << joined(found);
    // The rule reads the real tree: the device layer builds on the link alone.
    auto device = std::find_if(layers.begin(), layers.end(), [](const Layer &l) { return l.name == "device"; });
    ASSERT_NE(device, layers.end());
    // The device layer must reach base only through link, and must not reach files or app.
    EXPECT_TRUE(device->uses.count("link") && device->uses.count("base"));
    EXPECT_FALSE(device->uses.count("files") || device->uses.count("app"));
}

class LayerRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id, and it is cleared before each test so nothing is
        // left from an earlier run.
        root = fs::temp_directory_path() / ("zk40-layers-" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string &path, const std::string &text)
    {
        fs::create_directories((root / path).parent_path());
        // The stream is a temporary, so the file is closed and complete by the end of the
        // statement.
        std::ofstream(root / path) << text;
    }
    fs::path root;
};

TEST_F(LayerRule, FindsEveryIncludeUpBesideOrIntoAnotherLayersPrivateHeader)
{
    std::string error;
    // ui is the bottom, base is on ui, link (folders link and sublink) is on base, and top and
    // side both sit on link, beside each other.
    const auto layers = parseLayers("ui:ui: base:base:ui link:link,sublink:base top:top:link side:side:link", &error);
    ASSERT_EQ(error, "");
    write("ui/u.h", "");
    write("base/b.cpp", "#include \"ui/u.h\"\n#include \"link/l.h\"\n#include <vector>\n");
    write("link/l.h", "// #include \"top/t.h\" is only a comment\n#include <QString>\n");
    write("link/l_p.h", "");
    // l_p.h is link's own private header and l2.h resolves beside the file, so only sim/device.h,
    // a quoted path in no layer, is flagged.
    write("link/rs/x.cpp", "#include \"link/l_p.h\"\n#include \"l2.h\"\n#include \"sim/device.h\"\n");
    write("link/rs/l2.h", "#include \"../l_p.h\"\n");
    // sublink is a folder of link, so link's private header is allowed here, and base lies under
    // link.
    write("sublink/s.cpp", "#include \"link/l_p.h\"\n#include \"base/b.h\"\n");
    write("top/t.cpp", "#include \"ui/u.h\"\n  #  include \"side/s.h\"\n#include \"link/l_p.h\"\n"
                       "#include \"top/t_p.h\"\n#include <side/s.h>\n#include \"t.moc\"\n");
    write("side/s.h", "");

    const std::vector<std::string> found = violations(root, layers);
    const std::vector<std::string> expected = {
        "base/b.cpp:2: link/l.h (layer base may not use link)",
        "link/rs/x.cpp:3: sim/device.h (outside the layers)",
        "top/t.cpp:2: side/s.h (layer top may not use side)",
        "top/t.cpp:3: link/l_p.h (a private header of layer link)",
        "top/t.cpp:5: side/s.h (layer top may not use side)",
    };
    EXPECT_EQ(found, expected) << joined(found);
}

TEST_F(LayerRule, NamesAMissingFolder)
{
    std::string error;
    // The parse error is not checked here; the table is valid and only the base folder is absent
    // on disk.
    const auto layers = parseLayers("ui:ui: base:base:ui", &error);
    write("ui/u.h", "");
    EXPECT_EQ(violations(root, layers), std::vector<std::string>{"base: the folder of layer base is missing"});
}

TEST(LayerTable, RefusesATableThatIsNoOrderOfLayers)
{
    struct Case {
        const char *table;
        const char *error;
    } cases[] = {
        {"", "no layers"},
        {"ui:ui", "not name:folders:below: ui:ui"},
        {"ui::", "not name:folders:below: ui::"},
        {"base:base:ui ui:ui:", "base builds on ui, which is not below it"},
        {"ui:ui: ui:more:", "layer twice: ui"},
        {"ui:ui: base:ui:ui", "folder empty or twice: base:ui:ui"},
        {"a:a: b:b:a,c", "b builds on c, which is not below it"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_TRUE(parseLayers(c.table, &error).empty()) << c.table;
        EXPECT_EQ(error, c.error) << c.table;
    }
    std::string error;
    // e builds on a and c, and c in turn on b, so layers[3], which is e, reaches a, b, c and
    // itself.
    const auto layers = parseLayers("a:a: b:b:a c:c,d:b e:e:a,c", &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(layers[3].uses, (std::set<std::string>{"a", "b", "c", "e"})) << "what lies under, to the bottom";
    EXPECT_EQ(layers[2].folders, (std::vector<std::string>{"c", "d"}));
}

} // namespace
