// The board: the link's lifetime, the result check every command method shares
// (the methods themselves are in Generated.cs) and the two events.
using System;
using System.Text;
using System.Threading;

namespace Vrx4620
{
    /// <summary>The alarm bits of a <see cref="Board.Alarm"/> event.</summary>
    public sealed class AlarmEventArgs : EventArgs
    {
        /// <summary>Makes the arguments of one alarm.</summary>
        public AlarmEventArgs(Alarm alarm) { Alarm = alarm; }

        /// <summary>The alarm's bits; bits without a name are kept.</summary>
        public Alarm Alarm { get; private set; }
    }

    /// <summary>An exception that an event handler threw, reported instead of ending the process.</summary>
    public sealed class HandlerExceptionEventArgs : EventArgs
    {
        /// <summary>Makes the report of one exception.</summary>
        public HandlerExceptionEventArgs(Exception exception) { Exception = exception; }

        /// <summary>The exception the handler threw.</summary>
        public Exception Exception { get; private set; }
    }

    /// <summary>
    /// The VRX4620 board's MCU over the serial link that the library opens: constructing a Board
    /// connects, Dispose disconnects. Every command method sends one request and waits for its
    /// answer (at most 1000 ms); any result other than DEV_OK throws <see cref="Vrx4620Exception"/>.
    /// Methods may be called from several threads (the library runs one request at a time) and from
    /// the event handlers, which run on threads of the library's, one per event.
    /// </summary>
    public sealed partial class Board : IDisposable
    {
        // The library keeps one registration of each kind for the whole process and
        // may call a callback after it was unregistered (an event thread already under
        // way): the delegates it is given live as long as the application domain.
        static readonly Native.KeyCallback KeyThunk = OnKey;
        static readonly Native.AlarmCallback AlarmThunk = OnAlarm;
        static readonly object Registration = new object();
        static Board s_eventBoard;

        EventHandler m_sleepKey;
        EventHandler<AlarmEventArgs> m_alarm;
        bool m_disposed;

        /// <summary>Connects through VRX4620_PORT, else the library's default port (COM5, /dev/ttyS4).</summary>
        public Board() : this(null) { }

        /// <summary>
        /// Connects to <paramref name="port"/> (on Linux it sets VRX4620_PORT for this process first;
        /// null keeps it). Throws <see cref="Vrx4620Exception"/> with DEV_ERR_NOT_CONNECTED when the
        /// port cannot be opened.
        /// </summary>
        public Board(string port)
        {
            if (port != null) Environment.SetEnvironmentVariable("VRX4620_PORT", port);
            Check("Connect", Native.Connect());
        }

        /// <summary>The sleep key was pressed. Runs on a thread of the library's.</summary>
        public event EventHandler SleepKey
        {
            add { lock (Registration) { m_sleepKey += value; RegisterEvents(); } }
            remove { lock (Registration) { m_sleepKey -= value; RegisterEvents(); } }
        }

        /// <summary>The board raised a system alarm. Runs on a thread of the library's.</summary>
        public event EventHandler<AlarmEventArgs> Alarm
        {
            add { lock (Registration) { m_alarm += value; RegisterEvents(); } }
            remove { lock (Registration) { m_alarm -= value; RegisterEvents(); } }
        }

        /// <summary>
        /// A SleepKey or Alarm handler threw. Without a handler of its own the exception is written
        /// to the standard error; either way the library's event thread ends normally.
        /// </summary>
        public event EventHandler<HandlerExceptionEventArgs> HandlerException;

        /// <summary>The library's version, e.g. 1.1; needs no link.</summary>
        public static Version DllVersion()
        {
            int major, minor;
            Native.Get_DLL_Version(out major, out minor);
            return new Version(major, minor);
        }

        /// <summary>The host's BIOS version from its SMBIOS table, or null when it cannot be read.</summary>
        public static string BiosVersion()
        {
            var buffer = new byte[1000];
            if (!Native.Get_BIOS_Version(buffer, (uint)buffer.Length)) return null;
            int length = Array.IndexOf(buffer, (byte)0);
            return Encoding.Default.GetString(buffer, 0, length < 0 ? buffer.Length : length);
        }

        /// <summary>Stops this board's events and closes the link (no request may be in progress).</summary>
        public void Dispose()
        {
            if (m_disposed) return;
            m_disposed = true;
            lock (Registration)
            {
                m_sleepKey = null;
                m_alarm = null;
                RegisterEvents();
            }
            Native.Disconnect();
        }

        static void Check(string function, int result)
        {
            if (result != Native.DEV_OK) throw new Vrx4620Exception(function, result);
        }

        // Hands the library the thunks while this board has handlers, null when it has none.
        void RegisterEvents()
        {
            bool any = m_sleepKey != null || m_alarm != null;
            if (any) s_eventBoard = this;
            else if (s_eventBoard != this) return;
            else s_eventBoard = null;
            Native.RegisterKeyCallBackFunction(m_sleepKey != null ? KeyThunk : null);
            Native.RegisterSystemAlarmCallBackFunction(m_alarm != null ? AlarmThunk : null);
        }

        static Board EventBoard()
        {
            lock (Registration) return s_eventBoard;
        }

        static void OnKey()
        {
            Board board = EventBoard();
            if (board != null) board.Raise(delegate { var h = board.m_sleepKey; if (h != null) h(board, EventArgs.Empty); });
        }

        static void OnAlarm(uint code)
        {
            Board board = EventBoard();
            var args = new AlarmEventArgs((Alarm)code);
            if (board != null) board.Raise(delegate { var h = board.m_alarm; if (h != null) h(board, args); });
        }

        // An exception leaving a callback would end the process: it is reported instead.
        void Raise(ThreadStart handlers)
        {
            try
            {
                handlers();
            }
            catch (Exception error)
            {
                var report = HandlerException;
                if (report != null) report(this, new HandlerExceptionEventArgs(error));
                else Console.Error.WriteLine("Vrx4620: an event handler threw: " + error);
            }
        }
    }
}
