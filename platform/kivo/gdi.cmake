# The GDI calls of text rendering: fonts, memory DCs and glyph outlines over FreeType and
# fontconfig (the character codes convert through iconv).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIVO_GDI_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_sources(KivoPlatform PRIVATE ${PROJECT_SOURCE_DIR}/platform/gdi/GdiFonts.cpp)
target_link_libraries(KivoPlatform PRIVATE PkgConfig::KIVO_GDI_FONTS)
