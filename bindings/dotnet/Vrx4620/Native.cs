// The library's exports as the runtime calls them; the 52 command exports are
// declared in Generated.cs from bindings/exports.toml.
using System;
using System.Runtime.InteropServices;

namespace Vrx4620
{
    /// <summary>
    /// The 59 exports of the VRX4620 library, one declaration each, for callers that want the
    /// plain C interface (result codes instead of exceptions). <see cref="Board"/> wraps them.
    /// </summary>
    public static partial class Native
    {
        /// <summary>The library's name: VRX4620.dll on Windows, libVRX4620.so on Linux.</summary>
        public const string Library = "VRX4620";

        /// <summary>DEV_OK: the exchange succeeded.</summary>
        public const int DEV_OK = 1;
        /// <summary>DEV_ERR_BAD_RESPONSE: the MCU's answer had the wrong shape, or a write's status was 0.</summary>
        public const int DEV_ERR_BAD_RESPONSE = 0;
        /// <summary>DEV_ERR_NOT_CONNECTED: the link is not open; nothing was sent.</summary>
        public const int DEV_ERR_NOT_CONNECTED = -1;
        /// <summary>DEV_ERR_WRITE_FAILED: the request could not be written to the port.</summary>
        public const int DEV_ERR_WRITE_FAILED = -2;
        /// <summary>DEV_ERR_TIMEOUT: no answer within 1000 ms.</summary>
        public const int DEV_ERR_TIMEOUT = -4;
        /// <summary>DEV_ERR_THREAD_START: Connect could not start the receiver.</summary>
        public const int DEV_ERR_THREAD_START = -5;
        /// <summary>DEV_ERR_ARGUMENT_RANGE: an argument lies outside its range; nothing was sent.</summary>
        public const int DEV_ERR_ARGUMENT_RANGE = -6;
        /// <summary>DEV_ERR_NULL_POINTER: a required pointer was null; nothing was sent.</summary>
        public const int DEV_ERR_NULL_POINTER = -13;

        /// <summary>The sleep key's callback; the 32-bit Windows DLL calls it with __stdcall.</summary>
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate void KeyCallback();

        /// <summary>A system alarm's callback, with the alarm's code byte (0 to 255).</summary>
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate void AlarmCallback(uint alarmCode);

        /// <summary>Opens the serial link and starts the receiver.</summary>
        [DllImport(Library, EntryPoint = "Connect", CallingConvention = CallingConvention.Cdecl)]
        public static extern int Connect();

        /// <summary>Stops the receiver and closes the link; its result carries no link status.</summary>
        [DllImport(Library, EntryPoint = "Disconnect", CallingConvention = CallingConvention.Cdecl)]
        public static extern int Disconnect();

        /// <summary>Registers the sleep key's callback; null unregisters. The library keeps the pointer.</summary>
        [DllImport(Library, EntryPoint = "RegisterKeyCallBackFunction", CallingConvention = CallingConvention.Cdecl)]
        public static extern void RegisterKeyCallBackFunction(KeyCallback callback);

        /// <summary>Registers the system alarm's callback; null unregisters. The library keeps the pointer.</summary>
        [DllImport(Library, EntryPoint = "RegisterSystemAlarmCallBackFunction", CallingConvention = CallingConvention.Cdecl)]
        public static extern void RegisterSystemAlarmCallBackFunction(AlarmCallback callback);

        /// <summary>The library's version (1.1).</summary>
        [DllImport(Library, EntryPoint = "Get_DLL_Version", CallingConvention = CallingConvention.Cdecl)]
        public static extern void Get_DLL_Version(out int major, out int minor);

        /// <summary>The host's BIOS version in the system's narrow encoding, zero-terminated.</summary>
        [DllImport(Library, EntryPoint = "Get_BIOS_Version", CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool Get_BIOS_Version([Out] byte[] buffer, uint size);

        /// <summary>
        /// The host's BIOS version as wide characters: UTF-16 on Windows, UTF-32 (4-byte wchar_t) on
        /// Linux, so the buffer is raw memory of count wide characters.
        /// </summary>
        [DllImport(Library, EntryPoint = "Get_BIOS_Version_W", CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool Get_BIOS_Version_W(IntPtr buffer, uint count);
    }
}
