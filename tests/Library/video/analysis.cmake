vr_add_test(NAME SceneChangeTest LABEL unit SOURCES SceneChangeTest.cpp LIBS vr_video vr_dsp)
vr_add_test(NAME InversePulldownTest LABEL unit SOURCES InversePulldownTest.cpp LIBS vr_video vr_dsp)
vr_add_test(NAME PictureInputTest LABEL unit SOURCES PictureInputTest.cpp LIBS vr_video vr_dsp)
vr_add_test(NAME InversePulldownInteropTest LABEL interop SOURCES InversePulldownInteropTest.cpp LIBS vr_video vr_dsp)
