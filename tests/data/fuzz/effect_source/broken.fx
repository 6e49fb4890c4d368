float4 x <string a[2] = {"p", "q"};> = {1, 2;
technique { pass
