// Document and page hooks: job settings turned into printer traffic at job and page boundaries.
#pragma once

#include "devmode/devmode.h"

int start_doc(tarn_printer_dev *dev);
int end_doc(tarn_printer_dev *dev);
// Before the end of a job that was not cancelled (end_doc or its raster twin): the blank
// rows the last strip still owes, in page mode.
void finish_last_strip(tarn_printer_dev *dev);
void start_page(tarn_printer_dev *dev);
void end_page(tarn_printer_dev *dev);

// The start-of-job printer actions, in their order: speed, line spacing, then beeper,
// external beeper, drawers and logo where they are set for the start; then a flush.
void start_doc_actions(tarn_printer_dev *dev);
