// Reading a dropped URI list.
#include "viewer/DroppedFiles.h"

namespace {

int Hex_Value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// %XX becomes its byte (UTF-8 names arrive as several); a % not followed by two hex digits
// stands for itself.  False when an escape is a zero byte, which no path can hold.
bool Percent_Decoded(const std::string& text, std::string& decoded) {
    decoded.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && Hex_Value(text[i + 1]) >= 0 && Hex_Value(text[i + 2]) >= 0) {
            const char byte = static_cast<char>(Hex_Value(text[i + 1]) * 16 + Hex_Value(text[i + 2]));
            if (byte == '\0') return false;
            decoded += byte;
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return true;
}

// The path of one line, or "".
std::string Path_Of_Line(const std::string& line) {
    if (line.empty() || line[0] == '#') return "";
    if (line[0] == '/') return line;
    const std::string scheme = "file://";
    if (line.compare(0, scheme.size(), scheme) != 0) return "";
    const size_t pathStart = line.find('/', scheme.size());
    if (pathStart == std::string::npos) return "";
    const std::string host = line.substr(scheme.size(), pathStart - scheme.size());
    if (!host.empty() && host != "localhost") return "";
    std::string path;
    return Percent_Decoded(line.substr(pathStart), path) ? path : "";
}

}  // namespace

std::string First_Dropped_File(const std::string& dropped) {
    size_t start = 0;
    while (start < dropped.size()) {
        size_t end = dropped.find('\n', start);
        if (end == std::string::npos) end = dropped.size();
        std::string line = dropped.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
        const std::string path = Path_Of_Line(line);
        if (!path.empty()) return path;
        start = end + 1;
    }
    return "";
}
