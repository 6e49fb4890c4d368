// A small but complete battle stage as table files: the symbol tables, HUD layout, special
// parameters, stage file (two fighters in "AW_UNIT", one fighter in "EF_UNIT"), unit, pilot,
// weapon and message files. Rows can be dropped or replaced before the files are written, so
// each test states only what it changes. The order words are Shift-JIS bytes.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/game/battle/stage/StageFixture.h"

namespace kivo::game::test {

// Sections and rows are plain ordered lists, so the text comes out in the order it was built.
// Nothing checks for duplicates: adding a name twice gives two sections with the same header.
class TableText {
  public:
    using Rows = std::vector<std::pair<std::string, std::string>>;
    void Section(const std::string& name, Rows rows) { sections_.emplace_back(name, std::move(rows)); }
    // Removes a row ("#n" or a key) of a section, or the whole section for an empty key.
    void Drop(const std::string& section, const std::string& key = "") {
        // The search goes through every section of that name and ends at the first match; an
        // unknown section or key changes nothing. Each erase is followed by a return because it
        // invalidates the iterators the loops run on.
        for (auto it = sections_.begin(); it != sections_.end(); ++it) {
            if (it->first != section) continue;
            if (key.empty()) {
                sections_.erase(it);
                return;
            }
            Rows& rows = it->second;
            for (auto r = rows.begin(); r != rows.end(); ++r) {
                if (r->first == key) {
                    rows.erase(r);
                    return;
                }
            }
        }
    }
    // Drops the first row with this key and appends the new one, so a replaced row moves to the
    // end of its section. An absent key is simply added, but an unknown section is not created.
    // The key must not be empty, since Drop would then remove the whole section.
    void Set(const std::string& section, const std::string& key, const std::string& value) {
        Drop(section, key);
        for (auto& s : sections_) {
            if (s.first == section) s.second.emplace_back(key, value);
        }
    }
    // Values go out exactly as stored, so text that needs quotes must already have been through
    // Quote. A section without rows still gets its header line.
    std::string Render() const {
        std::string text;
        for (const auto& s : sections_) {
            text += "[" + s.first + "]\n";
            for (const auto& r : s.second) text += r.first + " = " + r.second + "\n";
        }
        return text;
    }

  private:
    std::vector<std::pair<std::string, Rows>> sections_;
};

// Joins the lists in order and keeps equal keys from both sides.
inline TableText::Rows operator+(TableText::Rows a, const TableText::Rows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds the outer quotes only: a quote or backslash inside the text is not escaped.
inline std::string Quote(const std::string& s) { return "\"" + s + "\""; }

struct StageTables {
    // Each member becomes one file in Write. Tests call Drop or Set on them after construction; a
    // change made after Write reaches the disk only with another Write.
    TableText stage, unit, pilot, weapon, message, hud, params, effects, sounds;

    StageTables() {
        effects.Section("EFFECT_Symbol2Number", {{"EF_HIT", "3"}});
        sounds.Section("SE_Symbol2Number", {{"SE_SHOT", "2"}});
        // The unit/, pilot/ and stage/ values match the folders that Write creates, so renaming a
        // folder means changing both places.
        hud.Section("Paths", {{"#10", Quote("sp/")}, {"#13", Quote("sp/")}, {"#20", Quote("unit/")},
                              {"#21", Quote("pilot/")}, {"#22", Quote("stage/")},
                              {"#23", Quote("unit/")}, {"#25", Quote("stage/")}});
        params.Section("PARAMS", {{"#100", "1000"}});
        params.Section("DefaultSimKeys", {{"XAP", "38"}});
        stage.Section("SCENE", {{"#1", Quote("NULL")},
                                {"#960", Quote("45,10,100000")},
                                {"#961", Quote("45,10,200000")}});
        // The unit, weapon and pilot files are named without a folder, and the names must stay
        // equal to those Write uses under unit/ and pilot/.
        TableText::Rows rules = {
            {"#1", Quote("mp01")},        {"#2", "16"},   {"#3", "16"},   {"#5", "2"},
            {"#6", "1"},                  {"#7", "0"},    {"#8", "0"},    {"#9", "0"},
            {"#20", "1"},                 {"#50", Quote("pilots.tbl")},
            {"#51", Quote("pilots.tbl")}, {"#52", Quote("pilots.tbl")},
            {"#53", Quote("pilots.tbl")}, {"#54", Quote("pilots.tbl")},
            {"#60", Quote("units.tbl")},  {"#61", Quote("units.tbl")},
            {"#62", Quote("units.tbl")},  {"#63", Quote("units.tbl")},
            {"#64", Quote("units.tbl")},  {"#70", Quote("weapons.tbl")},
            {"#80", Quote("NULL")},       {"#81", Quote("NULL")},  {"#82", Quote("NULL")},
            {"#84", Quote("demo.tbl")},   {"#85", Quote("demo.tbl")},
            {"#86", Quote("demo.tbl")},   {"#87", Quote("NULL")},  {"#77", Quote("NULL")},
            {"#78", Quote("NULL")},       {"#100", Quote("1.0")},  {"#109", Quote("0.5")},
            {"#110", Quote("1.0")},       {"#200", "YES"},         {"#220", "YES"},
            {"#221", "NO"}};
        stage.Section("STAGE", rules);
        // Entry uses offsets 0 to 18 from its base, so bases 20 apart cannot collide: base 100
        // stays within #100 to #118 and base 120 within #120 to #138.
        stage.Section("AW_UNIT", Entry(100, "0x0101", "-3000") + Entry(120, "0x0102", "-3200"));
        stage.Section("EF_UNIT", Entry(100, "0x0201", "3000"));
        for (const char* empty : {"MF_UNIT", "LF_UNIT", "MO_UNIT"}) stage.Section(empty, {});

        // The section name 0x1000 is the value every Entry puts in its second row, just as 0x01
        // below is the pilot value in its third; renaming one side alone breaks the link.
        unit.Section("0x1000", {{"#1", Quote("0x1000")}, {"#2", Quote("Fighter")},
                                {"#3", Quote("0x1000")}, {"#4", Quote("0x0001")},
                                {"#5", Quote("F")},      {"#15", Quote("255,128,0")},
                                {"#42", "NO"},           {"#132", Quote("1.5")},
                                {"#133", Quote("2.5")},  {"#140", Quote("a.tga")},
                                {"#141", Quote("b.tga")}, {"#142", Quote("c.tga")},
                                {"#143", Quote("d.tga")}, {"#144", Quote("e.tga")},
                                {"#145", Quote("f.tga")}, {"#146", Quote("g.tga")},
                                {"#150", Quote("h.tga")}, {"#152", Quote("i.tga")},
                                {"#160", Quote("s0.tga")}, {"#162", Quote("s1.tga")},
                                {"#164", Quote("s2.tga")}, {"#166", Quote("s3.tga")},
                                {"#168", Quote("s4.tga")}, {"#172", Quote("m0.tga")},
                                {"#174", Quote("m1.tga")}, {"#180", Quote("A+")}});
        TableText::Rows pilotRows = {{"#1", Quote("0x01")}, {"#2", Quote("Pilot")},
                                     {"#24", Quote("pa.tga")}, {"#34", Quote("pb.tga")},
                                     {"#492", Quote("pc.tga")}, {"#499", "2"},
                                     {"#500", Quote("NAME,12")}, {"#501", Quote("BARE")}};
        for (int i = 0; i < 25; ++i)
            pilotRows.emplace_back(std::string("#").append(std::to_string(100 + i)), "1");
        // The step of two gives only even keys, from #2000 and #2002 up to #2078.
        for (int i = 0; i < 40; ++i) {
            pilotRows.emplace_back(std::string("#").append(std::to_string(2000 + 2 * i)),
                                   Quote("mp.tga"));
        }
        pilot.Section("0x01", pilotRows);
        weapon.Section("0x0100", {{"#1", Quote("0x0100")}});
        message.Section("Name", {{"#0", Quote("Alpha")}, {"#1", Quote("Bravo")},
                                 {"#2", Quote("Charlie")}, {"#3", Quote("Delta")}});
        message.Section("MESSAGE201", {{"#1", "1"}, {"#2", "50"}, {"#3", "1"},
                                       {"#10", Quote("1,3,4,1000,9")}, {"#11", Quote("Ready")}});
    }

    // Keys count from the base r, so with r = 120 the matrix row is #125. x is pasted in as text
    // and must be a single number without a comma.
    static TableText::Rows Entry(int r, const std::string& id, const std::string& x) {
        // Appended rather than "#" + string: GCC 12 reports a false overlap in the latter.
        auto row = [r](int k) { return std::string("#").append(std::to_string(r + k)); };
        // The sixteen numbers are an identity matrix with x as the thirteenth value: for x = -3000
        // the last four read -3000,0,0,1. Entries differ only in their keys, id and x.
        return {{row(0), Quote(id)},
                {row(1), Quote("0x1000")},
                {row(2), Quote("0x01")},
                {row(5), Quote("1,0,0,0,0,1,0,0,0,0,1,0," + x + ",0,0,1")},
                {row(6), Quote("0,0")},
                {row(10), "NO"},
                // "standby" in Shift-JIS
                {row(11), "\x91\xd2\x8b\x40"},
                {row(14), Quote("0,0,0,0,0,0,0,0,0")},
                {row(16), "NO"},
                {row(18), Quote("messages.tbl")}};
    }

    // Writes every file; returns the stage file's path.
    std::string Write(const StageFolder& folder) const {
        // Rendering leaves the tables unchanged, so one object can be written to several folders.
        // A folder that already exists does not stop the writing, as the mkdir results are not
        // used.
        folder.Write("ef_co.tbl", effects.Render());
        folder.Write("se_co.tbl", sounds.Render());
        folder.Write("files32.tbl", hud.Render());
        folder.Write("spaparam.tbl", params.Render());
        ::mkdir((folder.Root() + "unit").c_str(), 0755);
        ::mkdir((folder.Root() + "pilot").c_str(), 0755);
        ::mkdir((folder.Root() + "stage").c_str(), 0755);
        // The subfolders have to be made before this point, since these paths go through them.
        folder.Write("unit/units.tbl", unit.Render());
        folder.Write("unit/weapons.tbl", weapon.Render());
        folder.Write("pilot/pilots.tbl", pilot.Render());
        folder.Write("pilot/messages.tbl", message.Render());
        return folder.Write("stage/mp01_0_1.tbl", stage.Render());
    }
};

}  // namespace kivo::game::test
