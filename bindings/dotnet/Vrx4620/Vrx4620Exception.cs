using System;

namespace Vrx4620
{
    /// <summary>A library call that did not return DEV_OK.</summary>
    public class Vrx4620Exception : Exception
    {
        /// <summary>Makes the exception for <paramref name="function"/>'s result <paramref name="code"/>.</summary>
        public Vrx4620Exception(string function, int code)
            : base(string.Format("{0} failed: {1} ({2})", function, NameOf(code), code))
        {
            Function = function;
            Code = code;
        }

        /// <summary>The library function that failed, e.g. "GetSupplyVoltage".</summary>
        public string Function { get; private set; }

        /// <summary>
        /// The result code: DEV_ERR_BAD_RESPONSE (0), the MCU's status byte for a refused write
        /// (2 to 255), or a negative DEV_ERR_* code.
        /// </summary>
        public int Code { get; private set; }

        /// <summary>The code's name, e.g. "DEV_ERR_TIMEOUT", or "MCU_STATUS_2" for a refusal.</summary>
        public string Name { get { return NameOf(Code); } }

        /// <summary>Whether the MCU refused a write (Code is its status byte).</summary>
        public bool IsRefusal { get { return Code >= 2 && Code <= 255; } }

        /// <summary>The name of a result code.</summary>
        public static string NameOf(int code)
        {
            switch (code)
            {
                case Native.DEV_OK: return "DEV_OK";
                case Native.DEV_ERR_BAD_RESPONSE: return "DEV_ERR_BAD_RESPONSE";
                case Native.DEV_ERR_NOT_CONNECTED: return "DEV_ERR_NOT_CONNECTED";
                case Native.DEV_ERR_WRITE_FAILED: return "DEV_ERR_WRITE_FAILED";
                case Native.DEV_ERR_TIMEOUT: return "DEV_ERR_TIMEOUT";
                case Native.DEV_ERR_THREAD_START: return "DEV_ERR_THREAD_START";
                case Native.DEV_ERR_ARGUMENT_RANGE: return "DEV_ERR_ARGUMENT_RANGE";
                case Native.DEV_ERR_NULL_POINTER: return "DEV_ERR_NULL_POINTER";
            }
            return code >= 2 && code <= 255 ? "MCU_STATUS_" + code : "UNKNOWN_" + code;
        }
    }
}
