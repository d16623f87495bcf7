/* The C interface of libkvx.so: the request entry point, the control procedure, the
 * configuration-manager layer and the emulated-port harness. Included by the driver (which
 * exports these) and by the program side (which resolves them with dlsym by name).
 * Every function may be called from any thread; the driver serialises them internally. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVX_INTERFACE_VERSION 27u

/* Answers of the request entry point besides 0 (success). */
#define KVX_ERROR_NOT_SUPPORTED 50u        /* unknown request code */
#define KVX_ERROR_INSUFFICIENT_BUFFER 122u /* a buffer is missing or shorter than its layout */
#define KVX_ERROR_BUSY 170u /* a request from inside a port callback, with the driver busy */

/* Request codes. */
#define KVX_REQ_TEST 1u
#define KVX_REQ_SYNC_STATE 2u
#define KVX_REQ_TRANSMIT_READY 3u
#define KVX_REQ_PTT_STATE 4u
#define KVX_REQ_START_TRANSMIT 5u
#define KVX_REQ_START_RECEIVE 6u
#define KVX_REQ_CONFIGURE 7u
#define KVX_REQ_FETCH_CODEWORDS 8u
#define KVX_REQ_PORT_SETUP 9u
#define KVX_REQ_TRANSMIT_STATE 10u
#define KVX_REQ_VERSION 11u
#define KVX_REQ_OPEN_PORT 12u
#define KVX_REQ_PNP_CONFIGURED 13u
#define KVX_REQ_SYSTEM_OPEN 0u           /* the system's open notification */
#define KVX_REQ_SYSTEM_CLOSE 0xFFFFFFFFu /* the system's close notification */

/* Record sizes in bytes (little-endian layouts). */
#define KVX_TRANSMIT_PACKET_SIZE 1284u
#define KVX_DRIVER_CONFIG_SIZE 12u
#define KVX_PORT_SETUP_SIZE 6u
#define KVX_CODEWORD_BLOCK_SIZE 65540u

/* System control messages. */
#define KVX_DEVICE_INIT 0x01u
#define KVX_SYSTEM_EXIT 0x05u
#define KVX_SYS_DYNAMIC_DEVICE_INIT 0x1Bu
#define KVX_SYS_DYNAMIC_DEVICE_EXIT 0x1Cu
#define KVX_PNP_NEW_DEVNODE 0x22u
#define KVX_W32_DEVICEIOCONTROL 0x23u

/* Configuration-manager functions and answers. */
#define KVX_CONFIG_START 1u
#define KVX_CONFIG_STOP 2u
#define KVX_CONFIG_TEST 3u
#define KVX_CONFIG_REMOVE 4u
#define KVX_CR_SUCCESS 0u
#define KVX_CR_DEFAULT 1u
#define KVX_CR_FAILURE 0x13u
#define KVX_CR_NO_SUCH_DEVNODE 0x05u
#define KVX_RES_IO 2u
#define KVX_RES_IRQ 4u

/* The parameter block of a device-I/O-control message. */
typedef struct KvxIoctlParams {
    uint32_t code;
    const void* in;
    uint32_t inSize;
    void* out;
    uint32_t outSize;
    uint32_t* returned; /* bytes written to `out`; may be null */
} KvxIoctlParams;

/* Request entry point: answers 0 or an error code. */
uint32_t kvx_device_io_control(uint32_t code, const void* in, uint32_t inSize, void* out,
                               uint32_t outSize, uint32_t* returned);
typedef uint32_t (*KvxDeviceIoControlFn)(uint32_t, const void*, uint32_t, void*, uint32_t,
                                         uint32_t*);

/* Control procedure: 0 = success; for PnP_New_DevNode the configuration-manager answer;
 * for W32_DEVICEIOCONTROL the request's answer. `devnode` and `loadType` are used by
 * PnP_New_DevNode only, `params` by W32_DEVICEIOCONTROL only. */
uint32_t kvx_control(uint32_t message, uint32_t devnode, uint32_t loadType, KvxIoctlParams* params);
typedef uint32_t (*KvxControlFn)(uint32_t, uint32_t, uint32_t, KvxIoctlParams*);

/* Device path used instead of /dev/ttyS0..3 when the port is opened (setting `comdevice`);
 * null or empty = by port base. */
void kvx_set_device_path(const char* path);
typedef void (*KvxSetDevicePathFn)(const char*);

/* Copies the last platform failure (for instance why a device could not be opened) as a
 * zero-terminated text into `text`; answers its full length. */
uint32_t kvx_last_error(char* text, uint32_t size);
typedef uint32_t (*KvxLastErrorFn)(char*, uint32_t);

/* Whether the device of the open port has gone (a USB adapter unplugged, the terminal hung
 * up): 1 from then until the port is closed (request 12 with port 0), else 0. The port can
 * be opened again once the device is back. */
uint32_t kvx_port_lost(void);
typedef uint32_t (*KvxPortLostFn)(void);

/* --- Configuration manager: what the system's Plug and Play layer would do ------------- */
/* Sets the configuration the manager allocated to `devnode`: `ioCount` I/O ranges starting at
 * `ioBases` (8 ports each) and `irqCount` IRQs. `error` != 0 makes Get_Alloc_Log_Conf fail
 * with it. */
void kvx_cm_set_allocated(uint32_t devnode, const uint16_t* ioBases, uint32_t ioCount,
                          const uint16_t* irqs, uint32_t irqCount, uint32_t error);
/* Delivers a configuration event to the handler registered for `devnode`; answers the
 * handler's result, or KVX_CR_NO_SUCH_DEVNODE when no handler is registered. */
uint32_t kvx_cm_event(uint32_t devnode, uint32_t function);
/* Copies resource descriptor `index` of `devnode`'s logical configuration into `data`;
 * answers its size (0 = none) and its resource type in `type`. */
uint32_t kvx_cm_resource(uint32_t devnode, uint32_t index, uint32_t* type, void* data,
                         uint32_t size);

/* --- Emulated ports: 8250s on a virtual clock, for tests and simulations ------------------ */
/* Modem-status inputs as a function of time: answers the MSR high nibble (0x10 CTS,
 * 0x20 DSR, 0x40 RI, 0x80 DCD). Called with non-decreasing times. */
typedef uint8_t (*KvxEmuInputFn)(void* context, double seconds);
/* Called on every change of the modem-control register with its time and new value. */
typedef void (*KvxEmuOutputFn)(void* context, double seconds, uint8_t mcr);

/* Replaces the tty backend by four emulated UARTs at 0x3F8, 0x2F8, 0x3E8, 0x2E8; bit i of
 * `presentMask` says whether UART i exists (a missing one reads 0xFF and cannot be opened).
 * Resets the virtual clock to 0. Answers 0, or 1 when a port is open. */
uint32_t kvx_emu_enable(uint32_t presentMask);
typedef uint32_t (*KvxEmuEnableFn)(uint32_t);
void kvx_emu_set_input(uint16_t base, KvxEmuInputFn fn, void* context);
typedef void (*KvxEmuSetInputFn)(uint16_t, KvxEmuInputFn, void*);
void kvx_emu_set_output(uint16_t base, KvxEmuOutputFn fn, void* context);
typedef void (*KvxEmuSetOutputFn)(uint16_t, KvxEmuOutputFn, void*);
/* Runs the virtual clock up to `seconds`, delivering every interrupt due; answers how many. */
uint64_t kvx_emu_run_until(double seconds);
typedef uint64_t (*KvxEmuRunUntilFn)(double);
double kvx_emu_now(void);
typedef double (*KvxEmuNowFn)(void);
/* The next `count` page allocations fail. */
void kvx_emu_fail_page_allocations(uint32_t count);
typedef void (*KvxEmuFailPageAllocationsFn)(uint32_t);
/* Frequency the PC speaker sounds at now (0 = silent). */
uint32_t kvx_emu_speaker_hz(void);
typedef uint32_t (*KvxEmuSpeakerHzFn)(void);

#ifdef __cplusplus
}
#endif
