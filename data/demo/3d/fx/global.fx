// The state every camera starts from: depth test and writes on, no blending, colour writes on.
technique Global_NoEffect {
    pass P0 {
        ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual;
        AlphaBlendEnable = false; AlphaTestEnable = false; ColorWriteEnable = 15;
        CullMode = CCW; Lighting = false;
    }
}
