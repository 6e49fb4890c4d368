// Parser of the text form of index tables: a line-oriented parser over bytes (the Japanese
// double-byte code page is not interpreted). A syntax error throws std::runtime_error whose text
// is the step's name, " - " and the table-error text in the Japanese code page, CR LF, the
// detail, CR LF and the line between apostrophes; nothing of the table is kept.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/FundaraApi.h"
#include "engine/base/memory/CMem.h"
#include "engine/base/table/IndexTableData.h"

namespace FundaraImpl {

class IndexAnalyzer {
  public:
    IndexAnalyzer(const char* data, std::size_t size) : data_(data), size_(size) {}
    // The number of sections; the tables go to out.
    int Parse(TableData& out);

  private:
    struct Line {
        const char* begin;
        const char* end;
    };
    void SplitLines();
    void EnterSection(const Line& line);
    void FinishSection();
    void Line_NumKey(const Line& line);
    void Line_NormalStrKey(const Line& line);
    void Line_QuatedStrKey(const Line& line);
    // Reads the value behind the byte at p (the first after the name) and returns it.
    std::string ReadValueAfterName(const Line& line, const char* p, const char* step);
    std::string ParseValue(const Line& line, const char* p);
    std::string ParseQuatedStr(const Line& line, const char*& p);
    void CheckLeftStr(const Line& line, const char* p);
    void AddNamedKey(const Line& line, const std::string& name, const std::string& value,
                     const char* step);
    uint32_t Store(const std::string& text);
    [[noreturn]] void Fail(const char* step, const char* detail, const Line& line);

    const char* data_;
    std::size_t size_;
    std::vector<Line> lines_;
    TableData table_;
    std::map<uint32_t, SectionEntry> sections_;
    bool inSection_ = false;
    uint32_t currentId_ = 0;
    std::vector<KeyEntry> currentKeys_;
    std::unordered_map<std::string, uint32_t> poolIndex_;
};

// Parses a text table and writes its compiled 'IDXC' form into out; throws as the parser does.
// Returns the number of sections.
FUNDARA_API int CompileIndexTable(const char* text, unsigned int size, CMem& out);

// The compiled form of parsed tables (little-endian, field by field).
void WriteCompiledTable(const TableData& table, CMem& out);

}  // namespace FundaraImpl
