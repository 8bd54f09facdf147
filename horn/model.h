// The corrugated-horn model of the dialogue: design sizing (HCCGN), aperture
// gain (CCHGN, FINT) and beamwidths (HCNBW), in single precision, with the
// constants they share.
//
// Rounding rule: every stored value is a float; the arithmetic between two stores
// is done in double and rounded once, when it is stored; no fused multiply-add
// (the build passes -ffp-contract=off). The printed digits depend on each of
// those roundings, so "tidying" a cast, widening a variable or reordering a sum
// changes reports. The constants are the floats nearest to the decimals the model
// has always used, even where a more precise value of the quantity exists.
#pragma once

#include "horn/beamwidth.h"
#include "horn/gain.h"
#include "horn/model_constants.h"
#include "horn/sizing.h"
