// The job's and the pages' boundaries: what the settings send at the start and the end of a
// job (start_doc, end_doc) and of every copy of a page (start_page, end_page), the hooks
// both output paths call there.
#pragma once

#include <string>

#include "devmode/devmode.h"

// PostPrintAction: where the post-print action (the cut) goes. On the packet path 1 (and 3)
// sets the page header's post-print flag of every page and 2 leaves it to the printer; on
// the raster path 1 and 3 cut after every page and 2 at the end of the job.
// CUT_ONCE_AT_JOB_END cuts once at the end of the job on either path, after the last copy
// of the last page: on the packet path with the ESC/POS cut, on the models that take it
// (the printer application's "after-job" there; the PPDs do not offer it).
enum : int32_t { CUT_EVERY_PAGE = 1, CUT_END_OF_JOB = 2, CUT_EVERY_PAGE_TOO = 3, CUT_ONCE_AT_JOB_END = 4 };

int start_doc(tarn_printer_dev *dev);
int end_doc(tarn_printer_dev *dev);
// The feed that brings the last printed row to the cutter (FormfeedLength millimetres),
// then the cut of CutMode; CutMode 0 feeds only, for a tear-off edge.
void feed_and_cut(tarn_printer_dev *dev);
// Before the end of a job that was not cancelled (end_doc or its raster twin): the blank
// rows the last strip still owes, in page mode.
void finish_last_strip(tarn_printer_dev *dev);
void start_page(tarn_printer_dev *dev);
void end_page(tarn_printer_dev *dev);

// The start-of-job printer actions, in their order: speed, line spacing, then beeper,
// external beeper, drawers and logo where they are set for the start; then a flush.
void start_doc_actions(tarn_printer_dev *dev);

// Ticket paper (PaperType 1, labels with gaps; 2, black marks) is moved on after every
// page with the ESC/POS form feed (0C). A model without ESC/POS takes no such command and
// gets none: its pages go out one after the other, each at its own length, and where the
// next one starts is the printer's own (its label or mark sensing, if it has one).
bool sends_next_ticket(const dev_options &o);
// What happens to such a job's ticket paper, in words for the job's log; empty for a job
// that asks for no ticket paper or whose model takes the form feed.
std::string next_ticket_note(const dev_options &o);
