// Reader of index tables: named sections of numbered and named keys whose values are texts,
// in the text form or the compiled 'IDXC' form, loose or as archive members, either one possibly
// packed as a "Z0" container. Sections and named keys are found by MakeStrID of their names.
//
// Open answers the number of sections, 0 when the table cannot be loaded or parsed (no table is
// open then; GetLastError tells why). The earlier binary forms 'IDX2', 'IDX3' and 'IIDX' throw
// std::logic_error("Old virsion binary table. Not supported."). Returned texts point into the
// string pool and stay valid while this reader, or a copy sharing its pool, keeps the table open.
// One reader object is used by one thread at a time; copies share the pool and may be used apart.
//
// Codes: c | 0x01100D00 loading failed with LoadToCMem's c; 0x01100D01 empty block; 0x41100D02
// syntax error; 0x41101605 a compiled table runs past its data or is out of order; 0x31101604
// compiled pool empty; 0xF1100E01-03 OpenSection (no table, no name, no such section);
// 0xF1101701/02 GetStrFromIdx (no section, no key); 0xF1101801/02/03 GetStrFromKey (no section,
// null name, no key); 0xF1100901 / 0xF1100A01 the buffer forms' buffer is too small or null.
#pragma once

#include <cstdint>

#include "engine/base/FundaraApi.h"
#include "engine/base/memory/CMem.h"

class FUNDARA_API CIdxRead {
  public:
    CIdxRead();
    CIdxRead(const CIdxRead& other);
    virtual ~CIdxRead();
    CIdxRead& operator=(const CIdxRead& other);

    int Open(const char* name);
    // Unpacked data are a compiled table when they begin with 'IDXC', else text; data beginning
    // with 'Z' are unpacked first when they are a valid container.
    int Open(const CMem& data);
    void Close();

    int OpenSection(const char* name) const;
    void CloseSection() const;
    const char* GetStrFromIdx(int n) const;
    int GetStrFromIdx(int n, char* buffer, uint32_t capacity) const;
    const char* GetStrFromKey(const char* name) const;
    int GetStrFromKey(const char* name, char* buffer, uint32_t capacity) const;
    // Base 16 after a leading "0x"/"0X", else base 10; signed 32-bit, saturating; 0 when absent.
    int GetIntFromIdx(int n) const;
    int GetIntFromKey(const char* name) const;
    const char* EnumSections(unsigned int i) const;
    const char* EnumIndexes(unsigned int i, int& n) const;
    const char* EnumKeys(unsigned int i, const char*& name) const;
    uint32_t GetLastError() const;

  protected:
    int Is(uint32_t flags) const;
    void Set(uint32_t flags) const;
    void Reset(uint32_t flags) const;
    void SetLastError(uint32_t code) const;
    void ResetLastError() const;
    int OpenFinalized(const CMem& data);

  private:
    int OpenUnpacked(const CMem& data);
    int OpenText(const CMem& data);
    // Index of the key in the selected range, or -1.
    long FindKey(uint32_t key, bool named) const;
    uint32_t NamedBoundary() const;

    mutable uint32_t m_lastError = 0;
    mutable uint32_t m_flags = 0;
    mutable uint32_t m_first = 0, m_end = 0;
    struct Tables;
    Tables* m_tables = nullptr;
    CMem m_pool;
};
