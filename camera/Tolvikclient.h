// The camera client, layer by layer: TolvikClientBase <- TolvikClientInherit1 <- TolvikCalculate.
#pragma once

#include "camera/Tolvikclientbase.h"
#include "camera/Tolvikcalculate.h"
#include "camera/Tolvikclientinherit1.h"
#include "camera/Tolvikexception.h"
#include "camera/Tolvikparameters.h"
#include "camera/Tolviktables.h"
