vr_add_test(NAME kivo_gdi_test LABEL unit SOURCES GdiFontsTest.cpp LIBS KivoPlatform
    ENVIRONMENT LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/lsan/fontconfig.supp)
