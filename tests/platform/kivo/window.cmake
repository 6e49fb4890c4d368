vr_add_test(NAME kivo_window_test LABEL unit
    SOURCES WindowMessagesTest.cpp GameTimeTest.cpp
    LIBS KivoPlatform)
