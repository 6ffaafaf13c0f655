// Message catalogue, narrow (GBK) and wide, with the room and offset rules of the two
// public formatters.
#include <tarn/tarn_error.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

// Converts a UTF-8 literal of this file into `encoding` with iconv, independently of the
// library's own generated tables.
std::string convert(const std::string &utf8, const char *encoding)
{
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open(encoding, "UTF-8");
    // A failed open returns -1 cast to the handle type, not a null. The empty result then makes
    // the caller's comparison fail as well.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no iconv conversion to " << encoding;
        return {};
    }
    std::string in = utf8;
    // Four bytes of output for each input byte is enough for both targets: an ASCII character
    // grows from one byte to a four-byte wchar_t, and a GBK character takes at most two.
    std::string out(in.size() * 4 + 4, '\0');
    // iconv moves the pointers and lowers the counts as it goes, so it works on copies and the
    // strings themselves stay usable.
    char *src = in.data();
    size_t src_left = in.size();
    char *dst = out.data();
    size_t dst_left = out.size();
    // A character that the target encoding lacks ends up here. The failure is recorded and the
    // part converted so far is still returned.
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
        ADD_FAILURE() << "iconv failed on " << utf8;
    iconv_close(cd);
    // What iconv left unused is cut off: two ASCII letters to wide start with 12 bytes of room,
    // use 8 and leave 4.
    out.resize(out.size() - dst_left);
    return out;
}

std::string gbk(const std::string &utf8) { return convert(utf8, "GBK"); }

// Expected wide text: iconv delivers the platform's wchar_t as plain bytes, which are then
// gathered into characters.
std::wstring wide(const std::string &utf8)
{
    std::string bytes = convert(utf8, "WCHAR_T");
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    // Copying avoids reading wchar_t values through a pointer into a char buffer, which need not
    // be aligned for them.
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return text;
}

// Makes GBK text readable in a failure message, where the raw bytes would not be valid UTF-8.
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned, since a negative char would give a negative index: B2 has
    // to give digits 11 and 2.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// Narrow message of `code` through the public entry, from a roomy buffer.
std::string narrow_message(int code, int language, int *status = nullptr)
{
    // The filler is no NUL, so the text ends where the formatter put its terminator and not by
    // luck of a zeroed buffer.
    std::vector<char> buffer(1024, '#');
    int result = tarn_format_error_ansi(code, language, buffer.data(), 0, 1024);
    if (status != nullptr)
        *status = result;
    return std::string(buffer.data());
}

// Wide message of `code`; the buffer is a byte area, so the text is copied out as bytes.
std::wstring wide_message(int code, int language, int *status = nullptr)
{
    std::vector<unsigned char> buffer(4096, 0x5A);
    int result = tarn_format_error_wchar(code, language, buffer.data(), 0, 4096);
    if (status != nullptr)
        *status = result;
    // 1024 characters of four bytes are the 4096 bytes of the buffer; the copy below depends on
    // wchar_t being four bytes wide.
    std::wstring text(1024, L'\0');
    std::memcpy(text.data(), buffer.data(), 4096);
    // The text is cut at its first NUL; without one the whole room would be returned and the
    // comparison would fail.
    return text.substr(0, text.find(L'\0'));
}

// One code with its expected text in both languages, kept as UTF-8 and converted to GBK or wide
// form when compared.
struct catalogue_row {
    int code;
    const char *english; // UTF-8
    const char *chinese; // UTF-8
};

// The comparison is exact, so spelling, spacing, line feeds and punctuation all belong to the
// expected text. Codes in the gaps between rows get the default message, which a separate test
// covers.
const catalogue_row catalogue[] = {
    {     0, "The operation completed successfully.",
             "操作成功完成。"},
    {    -1, "Parameter is error. Please check the parameter is corrected.",
             "参数错误。请检查参数是否正确！"},
    {    -2, "There is not enough buffer. Please enlarge the buffer size.",
             "缓存不足。请增加缓存大小！"},
    {    -3, "Printer model type is error. Please use the printer with expected type.",
             "打印机类型错误。请选择正确的打印机预设类型！"},
    {    -4, "Does not support this printer. Please use the supported printer.",
             "不支持当前打印机。请使用支持的打印机！"},
    {    -6, "The handle value specified is incorrect. Please confirm the handle value is initialed correctly and not been destroied.",
             "指定句柄发生错误。请确认句柄值是否正确和句柄是否被关闭！"},
    {    -7, "Program not implemented. Please confirmed with software supplier.",
             "未实现该功能。请与软件供应商确认是否实现该功能！"},
    {    -8, "Unable to identify the printer model. Please correct the printer model.",
             "无法识别的打印机型号。请使用正确的打印机型号！"},
    {    -9, "There is not enough memory. Please add available memory.",
             "计算机内存不足。请增加可用内存！"},
    {   -10, "There is not the target printer. Please replace it with one target printer.",
             "不是指定的打印机。请更换为指定打印机！"},
    {   -11, "Environment does not configure correct. Please confim the environment is correct.",
             "环境配置错误。请正确配置环境！"},
    {   -21, "Loading image error. Please check the image file path or image format.",
             "加载图片失败。请确认图片路径或格式是否正确！"},
    {   -25, "Image size out of range. Please check image.",
             "图片大小超出范围。请确认图片的大小是否有效！"},
    {  -100, "TARN print error.",
             "TARN 打印错误！"},
    {  -101, "Drive data error. Please reinstall the correct driver.",
             "驱动数据错误。请重新安装正确的驱动程序！"},
    {  -102, "Drive printer state error.\nPlease check printer state.",
             "驱动打印机状态错误。\n请检查打印机状态！"},
    {  -300, "IO port error.\nPlease confirm the validity of a serial port and configuration.",
             "IO错误。\n请确认IO和IO配置的有效性！"},
    {  -301, "IO invalid setting.\nPlease confirm IO port configuration.",
             "IO错误：配置无效。\n请确认端口的配置！"},
    {  -302, "IO name too long.\nPlease reset the port name.",
             "IO错误：端口名过长。\n请重新设置端口名！"},
    {  -304, "Operating system version is too low.\nPlease update version.",
             "IO错误：操作系统版本过低。\n请更新版本！"},
    {  -308, "IO invalid handle.",
             "IO错误：无效句柄"},
    {  -309, "IO port not open.\nPlease open the IO port.",
             "IO错误：端口未打开。\n请先打开端口！"},
    {  -310, "IO port already open.\nPlease close and try again to open.",
             "IO错误：端口已打开。\n请先关闭再尝试打开！"},
    {  -311, "IO port open failed.\nPlease confirm the configuration is correct.",
             "IO错误：打开失败。\n请确认配置是否正确！"},
    {  -312, "Get IO port attributes error.\nPlease get back again.",
             "IO错误：获取属性错误。\n请重新获取！"},
    {  -313, "Set IO port attributes error.\nPlease reset.",
             "IO错误：设置属性错误。\n请重新设置！"},
    {  -321, "IO port write failed.\nPlease confirm IO port is open.",
             "IO错误：写入数据失败。\n请确认端口是否打开！"},
    {  -322, "IO port write timeout.\nPlease write again.",
             "IO错误：写入数据超时。\n请重新写入数据！"},
    {  -331, "IO port read failed.\nPlease confirm IO port is open.",
             "IO错误：读取失败。\n请确认端口是否打开！"},
    {  -332, "IO port read timeout.\nPlease read again.",
             "IO错误：读取数据超时。\n请重新读取！"},
    {  -341, "IO flush failed.",
             "IO错误：刷新缓冲失败。"},
    {  -351, "IO serial invalid baudrate.\nPlease reset.",
             "无效串口波特率。\n请重新设置！"},
    {  -352, "Cannot connect the target network printer.\nPlease confirm the network printer is online and in the same network.",
             "网卡连接失败。\n请确认网络打印机处于可连接状态！"},
    {  -361, "IO serial invalid handshake.\nPlease reset.",
             "无效握手协议。\n请重新设置！"},
    {  -371, "Invalid usb path.\nPlease reset.",
             "无效USB路径。\n请重新设置！"},
    {  -372, "Usb Device not found.\nPlease confirm the target printer is connected and power on.",
             "未找到USB设备。\n请确认已连接指定的USB打印机并打开电源！"},
    {  -373, "Usb device busy.\nPlease wait.",
             "USB设备运行中。\n请稍候操作！"},
    {  -401, "MSR track not ready.Please first enter into the MSR read mode.",
             "未进入读MSR模式。请先进入MSR读模式！"},
    {  -411, "Smart card not ready. Please first enter into the Smart card read mode.",
             "未进入读SCR模式。请先进入读SCR模式！"},
    {  -501, "Error set Encrypt head. Please retry.",
             "磁头加密设置错误。请重新设置！"},
    {  -511, "Error decrypt head data. Please retry.",
             "磁头信息解密异常。请重读！"},
    { -1100, "The LIBUSB operation completed successfully.",
             "LIBUSB执行成功。"},
    { -1101, "LIBUSB: IO error. Please check IO settings.",
             "LIBUSB：IO 错误。请查看IO设置！"},
    { -1102, "LIBUSB error: Invalid param. Please check the parameters are corrected.",
             "LIBUSB：无效参数。请检查参数是否正确！"},
    { -1103, "LIBUSB：IO Access Error. Please confirm have assigned access right.",
             "LIBUSB：IO访问错误。请确认访问权限！"},
    { -1104, "LIBUSB：No IO Device. Please confirm the deviced has connected.",
             "LIBUSB：没有IO设备。"},
    { -1105, "LIBUSB: No found IO device. Please attach the IO device.",
             "LIBUSB：查找不到IO设备。请确认已连接IO设备！"},
    { -1106, "LIBUSB: IO busy. Please execute lately.",
             "LIBUSB：IO 忙。请稍后重试！"},
    { -1107, "LIBUSB: IO Timeout.Please check the device is operating normally and the timeout setting is correct.",
             "LIBUSB：超时错。请查看打印机是否正常以及超时设置是否正确！"},
    { -1108, "LIBUSB: overflow error.",
             "LIBUSB：溢出错误。"},
    { -1109, "LIBUSB error: pipe error.",
             "LIBUSB错误：管道异常。"},
    { -1110, "LIBUSB error:  Operate interrupted.Please try again.",
             "LIBUSB错误：操作中断。请重新操作！"},
    { -1111, "LIBUSB error: No memory.Please check memory state.",
             "LIBUSB错误：内存不足。请检查内存状态！"},
    { -1112, "LIBUSB error: Not supported. Please check current operation.",
             "LIBUSB错误：不支持当前操作。请检查当前操作！"},
    { -1199, "LIBUSB Unknow Error.",
             "LIBUSB未知错误。"},
};

// Fetches four messages for a code, narrow and wide in both languages, and expects status 0 for
// each of them.
TEST(TarnErrorCatalogue, EveryCodeHasItsTextsNarrowAndWide)
{
    for (const catalogue_row &row : catalogue) {
        SCOPED_TRACE(row.code);
        int status = -99;
        // Both sides are turned into hex, so a mismatch shows the differing bytes. English text
        // made of ASCII characters is the same in GBK.
        EXPECT_EQ(hex(narrow_message(row.code, TARN_LANG_ENGLISH, &status)), hex(gbk(row.english)));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(hex(narrow_message(row.code, TARN_LANG_CHINESE, &status)), hex(gbk(row.chinese)));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(wide_message(row.code, TARN_LANG_ENGLISH, &status), wide(row.english));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(wide_message(row.code, TARN_LANG_CHINESE, &status), wide(row.chinese));
        EXPECT_EQ(status, 0);
    }
}

TEST(TarnErrorCatalogue, CodesWithoutARowGetTheDefaultMessage)
{
    // Most of these lie right beside existing rows: -5 between -4 and -6, -103 after -102, -1113
    // after -1112. INT_MIN is included because it has no positive counterpart, so a lookup that
    // negated the code would overflow.
    for (int code : {-5, -30, -12, -99, -103, -1098, -1113, -1200, -100000, INT_MIN}) {
        SCOPED_TRACE(code);
        int status = -99;
        EXPECT_EQ(narrow_message(code, TARN_LANG_ENGLISH, &status), "Printer Unknown Error!");
        EXPECT_EQ(status, 0);
        // The exclamation mark of the Chinese default text is the ASCII one, unlike the full-width
        // marks that end many of the catalogue's texts.
        EXPECT_EQ(hex(narrow_message(code, TARN_LANG_CHINESE)), hex(gbk("未知错误!")));
        EXPECT_EQ(wide_message(code, TARN_LANG_ENGLISH), L"Printer Unknown Error!");
        EXPECT_EQ(wide_message(code, TARN_LANG_CHINESE, &status), L"\u672A\u77E5\u9519\u8BEF!");
        EXPECT_EQ(status, 0);
    }
}

// The encoding itself, as literal bytes: the full-width colon is A3 BA in English texts too.
TEST(TarnErrorCatalogue, NarrowTextsAreGbkBytes)
{
    // These bytes do not pass through iconv, so they check the encoding without relying on the
    // conversion that the other expected texts share.
    struct {
        int code;
        int language;
        const char *bytes;
    } const cases[] = {
        {0, TARN_LANG_CHINESE, "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6\xCD\xEA\xB3\xC9\xA1\xA3"},
        {-5, TARN_LANG_CHINESE, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3!"},
        {-308, TARN_LANG_CHINESE, "IO\xB4\xED\xCE\xF3\xA3\xBA\xCE\xDE\xD0\xA7\xBE\xE4\xB1\xFA"},
        {-1104, TARN_LANG_ENGLISH,
         "LIBUSB\xA3\xBANo IO Device. Please confirm the deviced has connected."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(hex(narrow_message(c.code, c.language)), hex(c.bytes));
    }
}

TEST(TarnErrorCatalogue, OnlyLanguageFourSelectsChinese)
{
    // The values surround 4 on both sides and include -4 and 40; they all fall back to English and
    // none is reported as an error.
    for (int language : {0, 1, 2, 3, 5, 6, -1, -4, 40, INT_MAX}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(narrow_message(-9, language),
                  "There is not enough memory. Please add available memory.");
        EXPECT_EQ(wide_message(-9, language),
                  L"There is not enough memory. Please add available memory.");
    }
    // The bare 4 is deliberate here: it pins the number itself, where other tests use the named
    // constant.
    EXPECT_EQ(hex(narrow_message(-9, 4)), hex(gbk("计算机内存不足。请增加可用内存！")));
}

TEST(TarnErrorCatalogue, LineFeedStaysInsideTheMessage)
{
    // The hex escape ends before the P, which is no hex digit. The message holds a single line
    // feed with no carriage return.
    EXPECT_EQ(narrow_message(-102, TARN_LANG_ENGLISH),
              "Drive printer state error.\x0APlease check printer state.");
}

// The wide Chinese texts come from the library itself; no locale is needed or changed.
TEST(TarnErrorCatalogue, WidePathLeavesTheLocaleAlone)
{
    // The name is copied into a string because a later setlocale call may overwrite the storage
    // behind the returned pointer.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    EXPECT_EQ(wide_message(0, TARN_LANG_CHINESE), L"\u64CD\u4F5C\u6210\u529F\u5B8C\u6210\u3002");
    // Nine characters cover LIBUSB, the full-width colon and IO. The colon is beyond ASCII, so an
    // English text also needs a real conversion to wide form.
    EXPECT_EQ(wide_message(-1103, TARN_LANG_ENGLISH).substr(0, 9), L"LIBUSB\uFF1AIO");
    // A null locale argument only asks for the current setting, so the check itself changes
    // nothing.
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

// The narrow room is size - offset bytes at buffer + offset: cleared, then the text if it
// fits with its NUL. Bytes outside the room keep their guard value.
TEST(TarnErrorAnsi, RoomAndOffset)
{
    const std::string ok = "The operation completed successfully."; // 37 bytes
    // 71 characters, so 72 bytes of room are the least that holds it with its NUL.
    const std::string unknown_model =
        "Unable to identify the printer model. Please correct the printer model.";
    // The boundary is tried on both sides for two texts: 38 bytes hold the 37-byte text and 37 do
    // not; at offset 10, size 82 works and 81 does not. An offset equal to the size is a valid
    // empty room, not an error.
    struct {
        int code;
        int offset;
        int size;
        std::string text; // expected at the offset; empty when it does not fit
    } const cases[] = {
        {0, 0, 64, ok},
        {0, 0, 38, ok},
        {0, 0, 37, ""},          // no room for the NUL
        {0, 0, 1, ""},
        {0, 0, 0, ""},           // empty room: nothing written
        {-8, 10, 200, unknown_model},
        {-8, 10, 10 + 72, unknown_model},
        {-8, 10, 10 + 71, ""},
        {-8, 200, 200, ""},
        {-5, 3, 3 + 23, "Printer Unknown Error!"},
    };
    const unsigned char guard = 0xA5;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " offset " << c.offset << " size " << c.size);
        // The real buffer is larger than any size passed, so a write beyond the stated room lands
        // on guard bytes that are compared afterwards.
        std::vector<char> buffer(256, static_cast<char>(guard));
        // The status is 0 even when the text does not fit; the narrow formatter shows this by an
        // empty text alone, while the wide one returns an error.
        ASSERT_EQ(tarn_format_error_ansi(c.code, TARN_LANG_ENGLISH, buffer.data(), c.offset, c.size), 0);
        // The expected buffer is built from left to right: guard up to the offset, text, zeros up
        // to the size, guard to the end. For offset 3 and size 26 that is 3 guard bytes, 22 of
        // text, 1 zero and 230 guard bytes.
        std::string expected(static_cast<size_t>(c.offset), static_cast<char>(guard));
        expected += c.text;
        expected.resize(static_cast<size_t>(c.size), '\0');
        expected.resize(buffer.size(), static_cast<char>(guard));
        EXPECT_EQ(hex(std::string(buffer.begin(), buffer.end())), hex(expected));
    }
}

TEST(TarnErrorAnsi, PositiveCodesGetThePlatformText)
{
    int status = -99;
    EXPECT_EQ(narrow_message(ENOENT, TARN_LANG_ENGLISH, &status), "No such file or directory");
    EXPECT_EQ(status, 0);
    // Language has no effect on a positive code: the text is the platform's in either case.
    EXPECT_EQ(narrow_message(ENOENT, TARN_LANG_CHINESE, &status), "No such file or directory");
    EXPECT_EQ(status, 0);

    // The platform's status is passed on: too small a room, a number without a text.
    char small[8];
    // The text has 25 characters and the room is 8 bytes. A catalogue message in that position
    // would give 0, but here the platform's ERANGE comes through.
    EXPECT_EQ(tarn_format_error_ansi(ENOENT, TARN_LANG_ENGLISH, small, 0, sizeof small), ERANGE);
    EXPECT_EQ(tarn_format_error_ansi(ENOENT, TARN_LANG_ENGLISH, small, 0, 0), ERANGE);
    // The returned text is ignored on purpose, as the status is the point here.
    narrow_message(100000, TARN_LANG_ENGLISH, &status);
    EXPECT_EQ(status, EINVAL);
}

// Outside the contract: nothing is written and the call says why.
TEST(TarnErrorAnsi, BadBufferArguments)
{
    std::vector<char> buffer(64, 'x');
    const std::vector<char> untouched = buffer;
    // An offset beyond the size is a buffer error, and so is a negative size.
    EXPECT_EQ(tarn_format_error_ansi(0, 0, buffer.data(), 11, 10), TARN_ERR_BUFFER);
    EXPECT_EQ(tarn_format_error_ansi(0, 0, buffer.data(), 1, -5), TARN_ERR_BUFFER);
    // A negative offset is a parameter error, although size minus offset would come out as 11
    // bytes of room.
    EXPECT_EQ(tarn_format_error_ansi(0, 0, buffer.data(), -1, 10), TARN_ERR_PARAM);
    EXPECT_EQ(buffer, untouched);
    EXPECT_EQ(tarn_format_error_ansi(0, 0, nullptr, 0, 64), TARN_ERR_PARAM);
}

// The wide room is (size - offset) / 4 characters: that many are cleared, and the text goes
// in only if it fits with its terminator, else -2. Offsets need not be multiples of 4.
TEST(TarnErrorWchar, RoomAndOffset)
{
    const std::wstring ok = L"The operation completed successfully."; // 37 characters
    // 37 characters and the terminator need 38 * 4 = 152 bytes. With 151 the division leaves room
    // for 37 characters, one too few. Offsets 3, 6 and 9 place the text at addresses that are not
    // multiples of four.
    struct {
        int code;
        int offset;
        int size;
        int status;
        std::wstring text;
    } const cases[] = {
        {-1, 0, 8, TARN_ERR_BUFFER, L""},   // room for two characters
        {0, 0, 38 * 4, 0, ok},
        {0, 0, 38 * 4 - 1, TARN_ERR_BUFFER, L""},  // 37 characters of room, 3 bytes spare
        {0, 3, 3 + 38 * 4, 0, ok},
        {0, 6, 6 + 38 * 4 + 3, 0, ok},
        {0, 0, 0, TARN_ERR_BUFFER, L""},
        {0, 0, 3, TARN_ERR_BUFFER, L""},
        {-5, 9, 9 + 23 * 4, 0, L"Printer Unknown Error!"},
    };
    const unsigned char guard = 0xA5;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " offset " << c.offset << " size " << c.size);
        std::vector<unsigned char> buffer(256, guard);
        EXPECT_EQ(tarn_format_error_wchar(c.code, TARN_LANG_ENGLISH, buffer.data(), c.offset, c.size),
                  c.status);
        // Rounding down to whole characters: offset 6 and size 161 leave 155 bytes, which is 38
        // characters or 152 bytes, so the last 3 must keep their guard value.
        size_t cleared = static_cast<size_t>((c.size - c.offset) / 4 * 4);
        std::string expected(static_cast<size_t>(c.offset), static_cast<char>(guard));
        // The expected characters are laid out as bytes, because the text may start at an odd
        // offset in the buffer.
        std::string text_bytes(c.text.size() * 4, '\0');
        std::memcpy(text_bytes.data(), c.text.data(), text_bytes.size());
        expected += text_bytes;
        // The whole characters of the room are zero behind the text, and also when the call fails
        // with a buffer error.
        expected.resize(static_cast<size_t>(c.offset) + cleared, '\0');
        expected.resize(buffer.size(), static_cast<char>(guard));
        EXPECT_EQ(hex(std::string(buffer.begin(), buffer.end())), hex(expected));
    }
}

TEST(TarnErrorWchar, ChineseRoomRule)
{
    // 7 characters and the terminator: 32 bytes fit, 31 do not.
    std::vector<unsigned char> buffer(32, 0xA5);
    // 31 bytes are room for 7 characters, so the text would fit but its terminator would not;
    // those 7 characters, 28 bytes, are still cleared.
    EXPECT_EQ(tarn_format_error_wchar(0, TARN_LANG_CHINESE, buffer.data(), 0, 31), TARN_ERR_BUFFER);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 28),
              std::vector<unsigned char>(28, 0));
    EXPECT_EQ(tarn_format_error_wchar(0, TARN_LANG_CHINESE, buffer.data(), 0, 32), 0);
    // Eight characters take the text and its terminator, so the copy ends in a NUL and can be read
    // as a string.
    wchar_t text[8];
    std::memcpy(text, buffer.data(), sizeof text);
    EXPECT_EQ(std::wstring(text), L"\u64CD\u4F5C\u6210\u529F\u5B8C\u6210\u3002");
}

TEST(TarnErrorWchar, PositiveCodesGetThePlatformText)
{
    int status = -99;
    EXPECT_EQ(wide_message(ENOENT, TARN_LANG_ENGLISH, &status), L"No such file or directory");
    EXPECT_EQ(status, 0);

    // 40 bytes are ten characters, too few for the 25 of the text and its terminator.
    std::vector<unsigned char> buffer(40, 0xA5);
    // Too small a room gives the library's own buffer error here, where the narrow formatter
    // passes on ERANGE for the same code.
    EXPECT_EQ(tarn_format_error_wchar(ENOENT, TARN_LANG_ENGLISH, buffer.data(), 0, 40), TARN_ERR_BUFFER);
    EXPECT_EQ(buffer, std::vector<unsigned char>(40, 0));
    // A number without a platform text reports EINVAL, and no text is left in the room.
    EXPECT_EQ(tarn_format_error_wchar(100000, TARN_LANG_ENGLISH, buffer.data(), 0, 40), EINVAL);
    EXPECT_EQ(buffer, std::vector<unsigned char>(40, 0));
}

TEST(TarnErrorWchar, BadBufferArguments)
{
    std::vector<unsigned char> buffer(64, 'x');
    const std::vector<unsigned char> untouched = buffer;
    // The argument checks come before the clearing, so the buffer keeps its contents, unlike a
    // valid room that is too small.
    EXPECT_EQ(tarn_format_error_wchar(0, 0, buffer.data(), 12, 8), TARN_ERR_BUFFER);
    // -4 is a whole number of characters, so the refusal is due to its sign and not to its
    // alignment.
    EXPECT_EQ(tarn_format_error_wchar(0, 0, buffer.data(), -4, 64), TARN_ERR_PARAM);
    EXPECT_EQ(buffer, untouched);
    EXPECT_EQ(tarn_format_error_wchar(0, 0, nullptr, 0, 64), TARN_ERR_PARAM);
}

} // namespace
