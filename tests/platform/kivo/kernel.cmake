# Game names and multimedia file I/O of the game family's platform library.
list(APPEND KIVO_PLATFORM_UNIT_TESTS GameNamesTest.cpp)
