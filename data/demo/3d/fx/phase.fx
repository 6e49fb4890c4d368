// The render phases. An operation's phase pass picks the pass:
//   Phase_Opacity: 0 Z-fill (depth only), 1 passes after a Z-fill, 2 the same passes while
//   Z-fill is off, 3 ordinary opaque passes. The passes after the first add their light.
//   Phase_Transparency and Phase_AdditiveTransparency: 1 ordinary passes, 0 the added ones.
//   Phase_Overwrite: 0, over everything the camera drew before.
technique Phase_Opacity {
    pass ZFill { ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; ColorWriteEnable = 0; AlphaBlendEnable = false; }
    pass AfterZFill { ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; ColorWriteEnable = 15; AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; }
    pass AfterNoZFill { ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; ColorWriteEnable = 15; AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; }
    pass Plain { ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; ColorWriteEnable = 15; AlphaBlendEnable = false; }
}
technique Phase_Transparency {
    pass Added { ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; ColorWriteEnable = 15; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One; }
    pass Plain { ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; ColorWriteEnable = 15; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
technique Phase_AdditiveTransparency {
    pass Added { ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; ColorWriteEnable = 15; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One; }
    pass Plain { ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; ColorWriteEnable = 15; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One; }
}
technique Phase_Overwrite {
    pass P0 { ZEnable = false; ZWriteEnable = false; ColorWriteEnable = 15; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
