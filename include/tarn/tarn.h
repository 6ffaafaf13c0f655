#ifndef TARN_H
#define TARN_H

#include "tarn_error.h"
#include "tarn_string.h"
#include "tarn_printer_model.h"
#include "tarn_printer_helper_cmd.h"

#endif /* TARN_H */
