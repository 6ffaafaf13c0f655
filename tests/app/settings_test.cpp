// Job options as IPP attributes become the settings the job path reads.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The settings of a TR-80 II job with vendor options `text` ("cut=none beeper=end"),
// the printer's defaults in `defaults` (or none) and the darkness values given.
job_settings job_with(const char *text, ipp_t *defaults = nullptr, int darkness_configured = DARKNESS_UNCONFIGURED,
                      int print_darkness = 0, bool job_darkness = false, const char *driver = "tr-80-ii") {
    pappl_pr_options_t options{};
    options.num_vendor = cupsParseOptions(text, 0, &options.vendor);
    options.darkness_configured = darkness_configured;
    options.print_darkness = print_darkness;
    const job_settings s = settings_for_job(*find_driver(driver), options, defaults, job_darkness);
    cupsFreeOptions(options.num_vendor, options.vendor);
    return s;
}

TEST(JobSettings, EveryVendorOptionSetsItsField) {
    struct {
        const char *options;
        int32_t dev_options::*field;
        int32_t value;
    } const cases[] = {
        // The packet path's cuts: the post-print flag of every page, the ESC/POS cut once
        // at the end of the job (4).
        {"", &dev_options::postprintaction, 4},
        {"cut=none", &dev_options::postprintaction, 0},
        {"cut=after-page", &dev_options::postprintaction, 1},
        {"cut=page-cut", &dev_options::postprintaction, 1},
        {"cut=after-job", &dev_options::postprintaction, 4},
        {"cut=sideways", &dev_options::postprintaction, 4}, // unknown: the default
        {"", &dev_options::finalcut, 1},                     // partial
        {"cash-drawer-1=start", &dev_options::drawer1, 1},
        {"cash-drawer-2=end", &dev_options::drawer2, 2},
        {"beeper=end", &dev_options::beepcontrol, 2},
        {"beeper-repeat=9", &dev_options::beeptimes, 9},
        {"beeper-repeat=10", &dev_options::beeptimes, 1}, // beyond the range: the default
        {"beeper-repeat=0", &dev_options::beeptimes, 1},
        {"beeper-duration=9", &dev_options::beepduration, 9},
        {"beeper-interval=x", &dev_options::beepinterval, 1},
        {"external-beeper=start", &dev_options::externalbeepcontrol, 1},
        {"external-beeper-duration=5", &dev_options::externalbeepduration, 5},
        {"external-beeper-duration=6", &dev_options::externalbeepduration, 1},
        {"logo=end", &dev_options::printlogo, 2},
        {"logo-index=9", &dev_options::logoindex, 9},
        {"logo-alignment=right", &dev_options::logoalign, 3},
        {"", &dev_options::density, -1},
        {"", &dev_options::printer_width, 72},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const job_settings s = job_with(c.options);
        EXPECT_EQ(s.options.*c.field, c.value);
    }
    EXPECT_EQ(job_with("paper-saving=three-quarters", nullptr, DARKNESS_UNCONFIGURED, 0, false,
                       "tr-80-ii-esc-pos-raster")
                  .options.papersavemode,
              3);
    EXPECT_TRUE(job_with("cut=page-cut").options.is_page_cut);
    EXPECT_EQ(job_with("").whitespace_limit_rows, 80);
    EXPECT_EQ(job_with("whitespace-limit=0").whitespace_limit_rows, 0);
}

// A driver is offered the options its job path carries out, and its jobs read no other:
// the beepers, the drawers and the stored logo are ESC/POS commands, paper saving
// shortens the raster path's blank feeds.
TEST(JobSettings, EachDriverIsOfferedWhatItsJobDoes) {
    const std::vector<std::string> all = {"cut", "cash-drawer-1", "cash-drawer-2", "beeper", "beeper-repeat",
                                          "beeper-duration", "beeper-interval", "external-beeper",
                                          "external-beeper-repeat", "external-beeper-duration",
                                          "external-beeper-interval", "logo", "logo-index", "logo-alignment",
                                          "paper-saving", "whitespace-limit", "status-queries"};
    std::vector<std::string> packets = all;
    std::erase(packets, "paper-saving");
    const std::vector<std::string> no_escpos = {"cut", "whitespace-limit", "status-queries"};
    const struct {
        const char *driver;
        std::vector<std::string> offered;
    } cases[] = {{"tr-80-ii", packets},          {"tr-80-ii-esc-pos-raster", all},
                 {"generic-esc-pos-58-mm", all}, {"vl-300", no_escpos},
                 {"bl-420", no_escpos}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver);
        const catalogue_driver *driver = find_driver(c.driver);
        ASSERT_NE(driver, nullptr);
        pappl_pr_driver_data_t data{};
        ipp_t *attrs = nullptr;
        add_vendor_options(*driver, &data, &attrs);
        EXPECT_EQ(std::vector<std::string>(data.vendor, data.vendor + data.num_vendor), c.offered);
        for (const std::string &name : all) {
            const bool offered = std::find(c.offered.begin(), c.offered.end(), name) != c.offered.end();
            EXPECT_EQ(ippFindAttribute(attrs, (name + "-supported").c_str(), IPP_TAG_ZERO) != nullptr, offered) << name;
            EXPECT_EQ(ippFindAttribute(attrs, (name + "-default").c_str(), IPP_TAG_ZERO) != nullptr, offered) << name;
        }
        ippDelete(attrs);
    }
    // What a driver does not offer, a job cannot ask for.
    const job_settings s = job_with("cash-drawer-1=start beeper=start external-beeper=end logo=start paper-saving=half",
                                    nullptr, DARKNESS_UNCONFIGURED, 0, false, "vl-300");
    EXPECT_EQ(s.options.drawer1, 0);
    EXPECT_EQ(s.options.beepcontrol, 0);
    EXPECT_EQ(s.options.externalbeepcontrol, 0);
    EXPECT_EQ(s.options.printlogo, 0);
    EXPECT_EQ(s.options.papersavemode, 0);
}

TEST(JobSettings, DarknessBecomesADensityLevel) {
    struct {
        int configured, job;
        bool job_given;
        int32_t density;
    } const cases[] = {
        {DARKNESS_UNCONFIGURED, 0, false, -1}, // neither: the printer's own density
        {DARKNESS_UNCONFIGURED, 0, true, 5},   // 50 of 100
        {DARKNESS_UNCONFIGURED, 100, true, 9},
        {DARKNESS_UNCONFIGURED, -100, true, 0},
        {0, 0, false, 0},
        {100, 0, false, 9},
        {100, -50, true, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.configured) + " " + std::to_string(c.job));
        EXPECT_EQ(job_with("", nullptr, c.configured, c.job, c.job_given).options.density, c.density);
    }
}

TEST(JobSettings, ThePrintersDefaultsStandWhereTheJobSaysNothing) {
    ipp_t *defaults = ippNew();
    ippAddString(defaults, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cash-drawer-1-default", nullptr, "end");
    ippAddInteger(defaults, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "beeper-repeat-default", 4);
    EXPECT_EQ(job_with("", defaults).options.drawer1, 2);
    EXPECT_EQ(job_with("", defaults).options.beeptimes, 4);
    EXPECT_EQ(job_with("cash-drawer-1=none", defaults).options.drawer1, 0);
    const job_settings printer = settings_for_printer(*find_driver("tr-80-ii"), defaults);
    EXPECT_EQ(printer.options.drawer1, 2);
    ippDelete(defaults);
}

// Of a job from an anonymous client on the network, the drawer options it asked for
// itself give way to the printer's defaults; the other options, and the drawer
// defaults that PAPPL fills in, stay.
TEST(JobSettings, AnAnonymousNetworkJobDoesNotOpenTheDrawerItAskedFor) {
    cups_option_t *parsed = nullptr;
    const int n = cupsParseOptions("cash-drawer-1=start cash-drawer-2=end cut=none beeper=end", 0, &parsed);
    std::vector<cups_option_t> vendor(parsed, parsed + n);
    // The job asked for cash-drawer-1 and cut; cash-drawer-2 is the printer's default.
    const auto asked = [](const char *name, void *) {
        return std::string(name) == "cash-drawer-1" || std::string(name) == "cut";
    };
    EXPECT_EQ(drop_asked_drawers(vendor, asked, nullptr), std::vector<std::string>{"cash-drawer-1=start"});
    std::string left;
    for (const cups_option_t &o : vendor) left += std::string(o.name) + "=" + o.value + " ";
    EXPECT_EQ(left, "beeper=end cash-drawer-2=end cut=none "); // libcups keeps options sorted
    pappl_pr_options_t options{};
    options.num_vendor = int(vendor.size());
    options.vendor = vendor.data();
    const job_settings s = settings_for_job(*find_driver("tr-80-ii"), options, nullptr, false);
    EXPECT_EQ(s.options.drawer1, 0);
    EXPECT_EQ(s.options.drawer2, 2);
    cupsFreeOptions(n, parsed);
}

} // namespace
