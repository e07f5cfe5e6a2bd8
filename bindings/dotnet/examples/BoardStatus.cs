// Reads the supply voltage and prints the board's alarms until Enter.
// mcs -r:Vrx4620.dll BoardStatus.cs && mono BoardStatus.exe [PORT]
using System;
using Vrx4620;

static class BoardStatus
{
    static void Main(string[] args)
    {
        using (var board = new Board(args.Length > 0 ? args[0] : null))
        {
            Console.WriteLine("supply voltage: {0:F1} V", board.GetSupplyVoltage() / 1000.0);
            board.Alarm += (sender, e) => Console.WriteLine("alarm: {0}", e.Alarm);
            board.SleepKey += (sender, e) => Console.WriteLine("sleep key");
            Console.ReadLine();
        }
    }
}
