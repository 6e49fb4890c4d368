// The managers' text states live beside them; a manager's ends with it.
#pragma once

class CGMan;

void ReleaseTextState(const CGMan* manager);
