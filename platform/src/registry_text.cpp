// The .reg text format: writing a key tree out and reading it back.
#include "registry_text.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "pressmark/platform/registry.h"

namespace pressmark::platform {
namespace reg {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kRootName = "HKEY_CLASSES_ROOT";

std::string regQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// Writes a [HKEY_CLASSES_ROOT\path] header and its values, then recurses into the children. The
// maps are keyed by folded names, so keys and values come out in case-insensitive order, but the
// stored spellings are what get written.
void writeNode(std::ostream& out, const Node& node, const std::string& path) {
    // The root gets a bare [HKEY_CLASSES_ROOT] section only when it holds values of its own; with
    // an empty root, the first child's section starts the text.
    if (!path.empty() || !node.values.empty()) {
        out << '\n' << '[' << kRootName << (path.empty() ? "" : "\\") << path << "]\n";
        for (const auto& [key, value] : node.values) {
            // An empty value name is the key's default value, which the format writes as @.
            if (value.first.empty())
                out << '@';
            else
                out << regQuoted(value.first);
            out << '=' << regQuoted(value.second) << '\n';
        }
    }
    for (const auto& [key, child] : node.children)
        writeNode(out, child, path.empty() ? child.name : path + "\\" + child.name);
}

// Reads a quoted string at text[pos] (which must be '"'), unescaping \\ and \".
bool readQuoted(std::string_view text, std::size_t& pos, std::string* value) {
    if (pos >= text.size() || text[pos] != '"') return false;
    value->clear();
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            // A backslash must be followed by another backslash or a quote; any other escape, or
            // one cut off at the end of the line, fails the read.
            if (++pos >= text.size()) return false;
            if (text[pos] != '\\' && text[pos] != '"') return false;
        }
        *value += text[pos];
    }
    return false;
}

}  // namespace

std::string serialize(const Node& root) {
    std::ostringstream out;
    out << kHeader << '\n';
    writeNode(out, root, "");
    return out.str();
}

// Works line by line. The first line that is neither blank nor a ';' comment must be one of the
// two headers. A bracketed line selects the key that later values go into, creating it if needed.
// Every other line must be a "name"="data" or @="data" string value. Keys already in root are kept
// and added to.
ParseResult parse(std::string_view text, Node* root) {
    // Drops a UTF-8 byte-order mark so the header comparison sees only the header text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Node* current = nullptr;
    bool sawHeader = false;
    std::size_t lineNumber = 0;
    const auto fail = [&](const std::string& why) {
        return ParseResult{false, "line " + std::to_string(lineNumber) + ": " + why};
    };
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; in that case all remaining text is consumed, which
        // ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == ';') continue;
        if (!sawHeader) {
            if (line != kHeader && line != kHeader4)
                return fail("not a registry file (no \"" + std::string(kHeader) + "\" header)");
            sawHeader = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') return fail("a key line must end with ']'");
            std::string_view path = line.substr(1, line.size() - 2);
            if (path.substr(0, kRootName.size()) != kRootName)
                return fail("only keys under HKEY_CLASSES_ROOT are supported");
            path.remove_prefix(kRootName.size());
            if (!path.empty()) {
                if (path.front() != '\\') return fail("only keys under HKEY_CLASSES_ROOT are supported");
                path.remove_prefix(1);
            }
            bool created = false;
            current = createNode(*root, path, &created);
            if (!current) return fail("malformed key name");
            continue;
        }
        if (!current) return fail("a value before the first key");
        std::string name;
        std::size_t pos = 0;
        if (line.front() == '@') {
            pos = 1;
        } else if (!readQuoted(line, pos, &name)) {
            return fail("malformed value name");
        }
        if (pos >= line.size() || line[pos] != '=') return fail("'=' expected after the value name");
        ++pos;
        std::string data;
        if (pos >= line.size() || line[pos] != '"') return fail("only string values are supported");
        if (!readQuoted(line, pos, &data) || pos != line.size()) return fail("malformed string value");
        // Stored under the folded name, so a later line naming the same value in any case replaces
        // both the earlier data and its spelling.
        current->values[folded(name)] = {name, data};
    }
    return {};
}

}  // namespace reg

// A file that does not exist counts as no problem. Otherwise the whole file is parsed into a
// throwaway tree, and the answer is the parse message prefixed with the quoted path.
std::optional<std::string> findRegistryFileProblem(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return "\"" + file.string() + "\": cannot be read";
    std::ostringstream text;
    text << in.rdbuf();
    reg::Node root;
    const reg::ParseResult result = reg::parse(text.str(), &root);
    if (result.ok) return std::nullopt;
    return "\"" + file.string() + "\": " + result.problem;
}

// Round-trips the text through parse and serialize, so blank lines, comments and a REGEDIT4 header
// are dropped and keys come out sorted; answers null when the text does not parse.
std::optional<std::string> normalizedRegistryText(std::string_view text) {
    reg::Node root;
    if (!reg::parse(text, &root).ok) return std::nullopt;
    return reg::serialize(root);
}

}  // namespace pressmark::platform
