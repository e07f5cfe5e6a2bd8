// The C# binding against the simulated board, as a program: BoardTests.exe
// VRX4620_SIM VRX4620_H. It starts the simulated board, and exits with 0 when
// every check held.
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Vrx4620;

static class BoardTests
{
    static readonly TimeSpan Guard = TimeSpan.FromSeconds(20);
    static int s_failures;
    static Process s_sim;

    static int Main(string[] args)
    {
        s_sim = StartSimulator(args[0]);
        string port = s_sim.StandardOutput.ReadLine();
        try
        {
            Run("the 59 exports are declared with their entry points", () => ExportsAreDeclared(args[1]));
            Run("every command export answers", () => EveryCommandAnswers(port));
            Run("set values read back", () => ValuesReadBack(port));
            Run("failures throw with the result code", () => FailuresThrow(port));
            Run("events survive garbage collections", () => EventsSurviveCollections(port));
            Run("a throwing handler is reported and events go on", () => ThrowingHandlerIsReported(port));
        }
        finally
        {
            s_sim.StandardInput.Close();
            Signal("CONT");
            s_sim.Kill();
            s_sim.WaitForExit();
        }
        Console.WriteLine(s_failures == 0 ? "all passed" : s_failures + " failed");
        return s_failures == 0 ? 0 : 1;
    }

    static Process StartSimulator(string path)
    {
        var start = new ProcessStartInfo(path, "--quiet --no-drift")
        {
            UseShellExecute = false, RedirectStandardInput = true, RedirectStandardOutput = true
        };
        return Process.Start(start);
    }

    static void Console_(string command)
    {
        s_sim.StandardInput.WriteLine(command);
        s_sim.StandardInput.Flush();
    }

    static void Signal(string name)
    {
        Process.Start("kill", "-" + name + " " + s_sim.Id).WaitForExit();
    }

    // A signal takes effect a little after kill returns: waits until the board is stopped.
    static void StopBoard()
    {
        Signal("STOP");
        var deadline = DateTime.UtcNow + Guard;
        while (File.ReadAllText("/proc/" + s_sim.Id + "/stat").Split(')')[1].Trim()[0] != 'T')
        {
            Expect(DateTime.UtcNow < deadline, "the board to stop");
            System.Threading.Thread.Sleep(10);
        }
    }

    static void Run(string name, Action test)
    {
        try
        {
            test();
            Console.WriteLine("ok   " + name);
        }
        catch (Exception error)
        {
            s_failures++;
            Console.WriteLine("FAIL " + name + ": " + error);
        }
    }

    static void Expect(bool condition, string what)
    {
        if (!condition) throw new Exception("expected " + what);
    }

    static void ExpectCode(int code, Action call, string what)
    {
        try
        {
            call();
        }
        catch (Vrx4620Exception error)
        {
            Expect(error.Code == code, what + " to fail with " + code + ", not " + error.Code);
            Expect(error.Name == Vrx4620Exception.NameOf(code), "the name " + Vrx4620Exception.NameOf(code));
            return;
        }
        throw new Exception("expected " + what + " to throw");
    }

    static void ExportsAreDeclared(string header)
    {
        var exported = Regex.Matches(File.ReadAllText(header), @"VRX4620_API\s+\w+\s+(\w+)\(")
            .Cast<Match>().Select(m => m.Groups[1].Value).ToList();
        var declared = typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
            .Select(m => m.GetCustomAttributes(typeof(DllImportAttribute), false).Cast<DllImportAttribute>().FirstOrDefault())
            .Where(a => a != null).ToList();
        Expect(exported.Count == 59, "59 exports in the header");
        Expect(declared.All(a => a.Value == "VRX4620"), "every import from \"VRX4620\"");
        Expect(new HashSet<string>(declared.Select(a => a.EntryPoint)).SetEquals(exported), "the header's entry points");
        Expect(declared.Count == 59, "59 imports");
    }

    // Calls each of Board's command methods once with the smallest valid arguments.
    static void EveryCommandAnswers(string port)
    {
        var commands = typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
            .Select(m => m.Name).Where(n => n.StartsWith("Get") || n.StartsWith("Set"))
            .Where(n => !n.StartsWith("Get_")).ToList();
        Expect(commands.Count == 52, "52 command exports");
        using (var board = new Board(port))
        {
            foreach (string name in commands)
            {
                MethodInfo method = typeof(Board).GetMethod(name);
                Expect(method != null, "a method " + name);
                object[] arguments = method.GetParameters().Select(p => Smallest(name, p)).ToArray();
                object result = method.Invoke(board, arguments);
                if (name == "GetMCUVersion") Expect((int)result == 5, "firmware 5");
            }
        }
    }

    static object Smallest(string method, ParameterInfo parameter)
    {
        if (parameter.IsOut) return null;
        if (parameter.ParameterType == typeof(byte[])) return new byte[] { 0x08 };
        if (parameter.Name == "timeoutSeconds") return 3;
        if (parameter.Name == "reg") return method == "SetGsensorData" ? 0x2D : 0;
        if (parameter.Name == "count") return 1;
        return parameter.ParameterType.IsEnum ? Enum.ToObject(parameter.ParameterType, 0) : (object)0;
    }

    static void ValuesReadBack(string port)
    {
        using (var board = new Board(port))
        {
            Expect(Board.DllVersion() == new Version(1, 1), "version 1.1");
            board.SetFanValue(100, 0, 50);
            int cpu, top, kit;
            board.GetFanValue(out cpu, out top, out kit);
            Expect(cpu == 100 && top == 0 && kit == 50, "the fan values 100, 0, 50");
            board.SetDelayTimeOption(PowerOffDelay.Minutes5, 0, PowerOnDelay.Minutes15, 1);
            PowerOffDelay off;
            PowerOnDelay on;
            int offEnable, onEnable;
            board.GetDelayTimeOption(out off, out on, out offEnable, out onEnable);
            Expect(off == PowerOffDelay.Minutes5 && on == PowerOnDelay.Minutes15 && offEnable == 0 && onEnable == 1,
                   "the delays read back");
            board.SetFanMode(FanMode.Manual);
            Expect(board.GetFanMode() == FanMode.Manual, "manual fan mode");
            board.SetGsensorData(0x2D, new byte[] { 0x08 });
            Expect(board.GetGsensorData(0x2D, 1)[0] == 0x08, "the register written");
            Expect(board.GetSupplyVoltage() > 0, "a supply voltage");
        }
    }

    static void FailuresThrow(string port)
    {
        var board = new Board(port);
        ExpectCode(Native.DEV_ERR_ARGUMENT_RANGE, () => board.SetWatchdogTimer(2), "a time-out of 2 s");
        ExpectCode(Native.DEV_ERR_ARGUMENT_RANGE, () => board.SetProgramLEDControl((LedColour)3, 0, 0, 0, 0), "LED colour 3");
        ExpectCode(2, () => board.SetGsensorData(1, new byte[] { 0 }), "a reserved register");
        StopBoard();
        try
        {
            ExpectCode(Native.DEV_ERR_TIMEOUT, () => board.GetMCUVersion(), "a stopped board");
        }
        finally
        {
            Signal("CONT");
        }
        board.GetMCUVersion();
        board.Dispose();
        ExpectCode(Native.DEV_ERR_NOT_CONNECTED, () => board.GetMCUVersion(), "a closed board");
    }

    static void Collect()
    {
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
    }

    static void EventsSurviveCollections(string port)
    {
        var seen = new BlockingCollection<uint>();
        using (var board = new Board(port))
        {
            Subscribe(board, seen);
            foreach (uint code in new uint[] { 0x01, 0x02, 0x35 })
            {
                Collect();
                Console_("alarm " + code);
                uint got;
                Expect(seen.TryTake(out got, Guard) && got == code, "alarm " + code);
                Collect();
                Console_("key");
                Expect(seen.TryTake(out got, Guard) && got == 0x100, "the sleep key");
            }
        }
    }

    // Nothing but the board holds these handlers.
    static void Subscribe(Board board, BlockingCollection<uint> seen)
    {
        board.Alarm += (sender, e) => seen.Add((uint)e.Alarm);
        board.SleepKey += (sender, e) => seen.Add(0x100);
    }

    static void ThrowingHandlerIsReported(string port)
    {
        var reports = new BlockingCollection<Exception>();
        var alarms = new BlockingCollection<Alarm>();
        using (var board = new Board(port))
        {
            board.HandlerException += (sender, e) => reports.Add(e.Exception);
            board.Alarm += (sender, e) => { alarms.Add(e.Alarm); throw new InvalidOperationException("handler failed"); };
            Alarm alarm;
            Exception report;
            foreach (Alarm expected in new[] { Alarm.OverTemperature, Alarm.FanError | Alarm.LowVoltage })
            {
                Console_("alarm " + (uint)expected);
                Expect(alarms.TryTake(out alarm, Guard) && alarm == expected, "the alarm " + expected);
                Expect(reports.TryTake(out report, Guard) && report is InvalidOperationException, "the report");
            }
            Expect(board.GetMCUVersion() == 5, "the board still answers");
        }
    }
}
