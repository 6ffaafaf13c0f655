/*
 * Gives a printer's web interface a page that opens its cash drawers. When a printer is created,
 * its paper level is set to unknown and, if its model takes ESC/POS, the page is registered and
 * linked with the printer as callback data. A POST sends the pulse through tarn_open_drawer before
 * any HTML is written, so the same response can show the outcome.
 */
#include "app/printer_pages.h"

#include <cstring>
#include <string>

#include "app/drivers.h"
#include "app/print_callbacks.h"
#include "app/settings.h"
#include "app/status.h"
#include "model/model_traits.h"

namespace {

constexpr char OPEN_DRAWER[] = "Open Cash Drawer";
constexpr char OPEN_DRAWER_1[] = "Open cash drawer 1";
constexpr char OPEN_DRAWER_2[] = "Open cash drawer 2";
constexpr char OPENED[] = "The cash drawer was sent its pulse.";
constexpr char NOT_OPENED[] = "The cash drawer could not be opened: the printer is printing or does not answer.";
constexpr char BAD_FORM[] = "Invalid form submission.";

// GET: the page with a button per drawer. POST (the page's own form, its session field
// checked): the pulse of that drawer, then the page again with what happened.
bool drawer_page(pappl_client_t *client, void *data) {
    auto *printer = static_cast<pappl_printer_t *>(data);
    if (!papplClientHTMLAuthorize(client)) return true; // answered: asked for the password
    const char *status = nullptr;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        cups_option_t *form = nullptr;
        const int num_form = papplClientGetForm(client, &form);
        const char *drawer = cupsGetOption("drawer", num_form, form);
        // Only exactly "1" or "2" gets through, so the first character is enough to pick the
        // drawer below: "2" becomes drawer 1, the second, as tarn_open_drawer counts from 0.
        if (num_form == 0 || !papplClientIsValidForm(client, num_form, form) || !drawer ||
            (std::strcmp(drawer, "1") != 0 && std::strcmp(drawer, "2") != 0))
            status = BAD_FORM;
        else
            status = tarn_open_drawer(printer, drawer[0] == '1' ? 0 : 1) ? OPENED : NOT_OPENED;
        // The drawer value points into the form, so the form is freed only after its last use;
        // status points to a constant and stays valid for the banner.
        cupsFreeOptions(num_form, form);
    }
    papplClientHTMLPrinterHeader(client, printer, papplClientGetLocString(client, OPEN_DRAWER), 0, nullptr, nullptr);
    if (status) papplClientHTMLPrintf(client, "          <div class=\"banner\">%s</div>\n", papplClientGetLocString(client, status));
    // The form posts back to this page's own address and carries the session field that
    // papplClientIsValidForm checks.
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPrintf(client,
                          "          <button type=\"submit\" name=\"drawer\" value=\"1\">%s</button>\n"
                          "          <button type=\"submit\" name=\"drawer\" value=\"2\">%s</button>\n"
                          "          </form>\n",
                          papplClientGetLocString(client, OPEN_DRAWER_1), papplClientGetLocString(client, OPEN_DRAWER_2));
    papplClientHTMLPrinterFooter(client);
    return true;
}

} // namespace

void tarn_printer_created(pappl_printer_t *printer, void *) {
    set_paper_supply(printer, PAPER_LEVEL_UNKNOWN); // until the printer answers
    const catalogue_driver *driver = find_driver(papplPrinterGetDriverName(printer));
    // The drawer pulse is an ESC/POS command: models without it drive no drawer.
    if (!driver || !takes_escpos(driver->row->class_bits)) return;
    char path[256];
    papplPrinterGetPath(printer, "drawer", path, sizeof path);
    // The printer passed here comes back as the data argument of drawer_page.
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", drawer_page, printer);
    papplPrinterAddLink(printer, OPEN_DRAWER, path, PAPPL_LOPTIONS_STATUS);
}

// The pointers refer to static arrays, so callers may keep them and must not free them.
std::vector<const char *> printer_page_texts() {
    return {OPEN_DRAWER, OPEN_DRAWER_1, OPEN_DRAWER_2, OPENED, NOT_OPENED};
}
