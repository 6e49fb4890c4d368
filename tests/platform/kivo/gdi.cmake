vr_add_test(NAME kivo_gdi_test LABEL unit SOURCES GdiFontsTest.cpp LIBS KivoPlatform)
