// The far end of the receiver interop test: a source of this package in a process of its
// own, sending on the loopback interface over real sockets. It reads one command a line
// from stdin and answers "ok" (or "error <text>") on stdout once the command has run, so
// the test knows which packets are on their way. Its clock is virtual: it transmits only
// when told to tick.
//
//   tick                      one transmit cycle
//   level <slot> <value>      slot counted from 0
//   priority <slot> <value>   per-address priority of one slot
//   universePriority <value>  the source's priority
//   stop                      stop output: the universe sends its termination packets
//   quit
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/Source.h"

using namespace pelomar;
using namespace pelomar::sacn;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sacn_interop_source <cid>\n";
        return 2;
    }
    auto cid = Uuid::fromString(argv[1]);
    if (!cid) {
        std::cerr << "bad cid\n";
        return 2;
    }

    dispatch::ManualClock clock;
    dispatch::ManualQueue queue("source", clock);
    dispatch::ManualQueue delegateQueue("source delegate", clock);
    ComponentSocketFactory sockets;
    SourceSettings settings;
    settings.name = "Interop";
    settings.cid = *cid;
    settings.interfaces = {"lo"};
    settings.priority = 120;
    sACNSource source(queue, delegateQueue, sockets, settings);

    // Levels and per-address priorities that differ in every slot, none of them 0.
    std::vector<std::uint8_t> levels(512), priorities(512);
    for (std::size_t slot = 0; slot < 512; ++slot) {
        levels[slot] = static_cast<std::uint8_t>(slot % 251 + 1);
        priorities[slot] = static_cast<std::uint8_t>(slot % 200 + 1);
    }
    auto added = source.addUniverse(sACNSourceUniverse(7, std::nullopt, levels, priorities));
    auto started = source.startOutput(true);
    if (!added || !started) {
        std::cout << "error start" << std::endl;
        return 1;
    }
    std::cout << "ok" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        bool ok = true;
        if (command == "tick") {
            source.tick();
        } else if (command == "level") {
            std::size_t slot = 0;
            int value = 0;
            words >> slot >> value;
            ok = source.updateLevel(static_cast<std::uint8_t>(value), std::nullopt, slot, 7).ok();
        } else if (command == "priority") {
            std::size_t slot = 0;
            int value = 0;
            words >> slot >> value;
            ok = source.updatePriority(slot, 7, static_cast<std::uint8_t>(value)).ok();
        } else if (command == "universePriority") {
            int value = 0;
            words >> value;
            source.updatePriority(static_cast<std::uint8_t>(value));
        } else if (command == "stop") {
            source.stopOutput();
        } else if (command == "quit") {
            std::cout << "ok" << std::endl;
            return 0;
        } else {
            ok = false;
        }
        queue.drain();
        delegateQueue.drain();
        std::cout << (ok ? "ok" : "error " + line) << std::endl;
    }
    return 0;
}
