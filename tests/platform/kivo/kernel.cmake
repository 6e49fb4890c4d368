# Game names and multimedia file I/O of the game family's platform library.
vr_add_test(NAME KivoKernelTest LABEL unit
    SOURCES GameNamesTest.cpp
    LIBS KivoPlatform)
target_include_directories(KivoKernelTest PRIVATE ${PROJECT_SOURCE_DIR})
