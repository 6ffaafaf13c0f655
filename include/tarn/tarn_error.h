/*
 * Gives the library one set of int result codes, a last-error slot to store one in, and two
 * formatters that turn a code into English or Chinese text. Zero is success and every error is
 * negative, so the sign alone tells them apart. Both formatters take their offset in bytes, the
 * wide one too, and its division by 4 assumes a 4-byte wchar_t. C linkage lets C and C++ callers
 * share the functions.
 */
#ifndef TARN_ERROR_H
#define TARN_ERROR_H

#include <stdint.h>
#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARN_OK                            0
/* The status parsers also return a plain -1 for a malformed reply or an unsuitable class, so from
   them this number does not mean a bad argument. */
#define TARN_ERR_PARAM                  (-1)
#define TARN_ERR_BUFFER                 (-2)
/* The QR size parser gives this for a class without bit 0x1, where the status parsers give -1. */
#define TARN_ERR_MODEL_TYPE             (-3)
#define TARN_ERR_UNSUPPORTED            (-4)
#define TARN_ERR_HANDLE                 (-6)
#define TARN_ERR_NOT_IMPLEMENTED        (-7)
#define TARN_ERR_UNKNOWN_MODEL          (-8)
#define TARN_ERR_NO_MEMORY              (-9)
#define TARN_ERR_NO_PRINTER            (-10)
#define TARN_ERR_ENVIRONMENT           (-11)
#define TARN_ERR_IMAGE_LOAD            (-21)
#define TARN_ERR_IMAGE_SIZE            (-25)
#define TARN_ERR_REPLY_FORMAT          (-30)   /* no message of its own: default message */
#define TARN_ERR_PRINT                (-100)
#define TARN_ERR_DRIVER_DATA          (-101)
#define TARN_ERR_PRINTER_STATE        (-102)
#define TARN_ERR_IO                   (-300)
#define TARN_ERR_IO_SETTING           (-301)
#define TARN_ERR_IO_NAME_TOO_LONG     (-302)
#define TARN_ERR_OS_VERSION           (-304)
#define TARN_ERR_IO_HANDLE            (-308)
#define TARN_ERR_IO_NOT_OPEN          (-309)
#define TARN_ERR_IO_ALREADY_OPEN      (-310)
#define TARN_ERR_IO_OPEN              (-311)
#define TARN_ERR_IO_GET_ATTR          (-312)
#define TARN_ERR_IO_SET_ATTR          (-313)
#define TARN_ERR_IO_WRITE             (-321)
#define TARN_ERR_IO_WRITE_TIMEOUT     (-322)
#define TARN_ERR_IO_READ              (-331)
#define TARN_ERR_IO_READ_TIMEOUT      (-332)
#define TARN_ERR_IO_FLUSH             (-341)
#define TARN_ERR_SERIAL_BAUDRATE      (-351)
#define TARN_ERR_NET_CONNECT          (-352)
#define TARN_ERR_SERIAL_HANDSHAKE     (-361)
#define TARN_ERR_USB_PATH             (-371)
/* Separate from the libusb not-found code -1105; a test for one does not catch the other. */
#define TARN_ERR_USB_NOT_FOUND        (-372)
#define TARN_ERR_USB_BUSY             (-373)
#define TARN_ERR_MSR_NOT_READY        (-401)
#define TARN_ERR_SMART_CARD_NOT_READY (-411)
#define TARN_ERR_SET_ENCRYPT_HEAD     (-501)
#define TARN_ERR_DECRYPT_HEAD_DATA    (-511)
/* This is r = 0 after the shift, so a carried libusb success is not equal to TARN_OK and is
   negative like a failure. */
#define TARN_LIBUSB_SUCCESS          (-1100)   /* libusb result r is carried as -1100 + r */
#define TARN_ERR_LIBUSB_IO           (-1101)
#define TARN_ERR_LIBUSB_INVALID_PARAM  (-1102)
#define TARN_ERR_LIBUSB_ACCESS       (-1103)
#define TARN_ERR_LIBUSB_NO_DEVICE    (-1104)
#define TARN_ERR_LIBUSB_NOT_FOUND    (-1105)
#define TARN_ERR_LIBUSB_BUSY         (-1106)
/* For example, libusb's timeout is -7, and -1100 + -7 = -1107. Renumbering any code in this block
   would break that sum. */
#define TARN_ERR_LIBUSB_TIMEOUT      (-1107)
#define TARN_ERR_LIBUSB_OVERFLOW     (-1108)
#define TARN_ERR_LIBUSB_PIPE         (-1109)
#define TARN_ERR_LIBUSB_INTERRUPTED  (-1110)
#define TARN_ERR_LIBUSB_NO_MEM       (-1111)
#define TARN_ERR_LIBUSB_NOT_SUPPORTED  (-1112)
/* The jump from -1112 follows libusb, whose "other" error is -99: -1100 + -99 = -1199. */
#define TARN_ERR_LIBUSB_OTHER        (-1199)

#define TARN_LANG_ENGLISH  0
#define TARN_LANG_CHINESE  4   /* any value but 4 selects English */

/* Yields only the number; pass it to a formatter for text. */
int  tarn_get_last_error(void);
void tarn_set_last_error(int code);

/* NUL-terminated narrow message (Chinese texts in GBK) at buffer + offset, within size - offset bytes */
int tarn_format_error_ansi(int code, int language, char *buffer, int offset, int size);
/* NUL-terminated wide message offset bytes into buffer, within (size - offset) / 4 wide characters */
int tarn_format_error_wchar(int code, int language, void *buffer, int offset, int size);

#ifdef __cplusplus
}
#endif

#endif /* TARN_ERROR_H */
