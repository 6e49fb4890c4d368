// The texts of the display test, in the game's double-byte code page: the ten-second countdown
// and the lines that list the adapter, the mode and the active options.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::game::zu_config {

// How long the display test runs.
constexpr float kDisplayTestSeconds = 10.0f;

// "あと" + the seconds left + "秒で終了します。": the seconds left are (int)(10 - elapsed + 0.99),
// 0 to 9 as a full-width digit between two spaces, 10 as two full-width digits.
std::string CountdownText(float elapsed);

// "Model : " and "Ultra", "High", "Mid" or "Low".
std::string ModelLine(bool ultra, uint32_t modelDetail);
// name + " : " + value, or "Off" for an empty value.
std::string OptionLine(const char* name, const std::string& value);
// "  Version: a.b.c.d" from the driver version's high and low parts.
std::string VersionLine(uint32_t high, uint32_t low);
// "W x H ( Bbit ) RHz".
std::string ModeLine(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh);
// "%.02ffps".
std::string FpsLine(float fps);

// The fixed texts of the test screen.
extern const char kDisplayTestTitle[];  // "─表示テスト中─"
extern const char kDisplayTestEscape[];  // "ＥＳＣキーで中断できます。"

}  // namespace kivo::game::zu_config
