// The automatic tour: one tick of Timer1.
#include "viewer/form1.h"

void TForm1::Timer1_Timer() {}
