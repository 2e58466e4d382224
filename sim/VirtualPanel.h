#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The panel's side of the line, played on the master of a pseudo-terminal whose
// slave is linked as COM<N> in a port folder. It answers every request of the
// station from its own reading of the frame tables (it shares no frame code with
// the station), keeps a queue of events with the toggle semantics and records
// every request it receives.
class VirtualPanel {
public:
    struct Request {
        std::vector<uint8_t> bytes;
        uint64_t timeMs;  // monotonic, milliseconds
    };

    enum class Fault {
        None,
        Silent,       // no answer at all
        Late,         // answer after the delay given by SetDelayMs
        BadCheck,     // last byte of the answer flipped
        WrongLength,  // one byte short
        Raw,          // the raw bytes given by SetRawAnswer instead of the answer
    };

    // Creates the pseudo-terminal and links its slave as portFolder/COM<comNumber>
    // (creating the folder); the link is removed by the destructor when it still
    // leads to this panel's terminal.
    VirtualPanel(const std::string& portFolder, uint32_t comNumber);
    ~VirtualPanel();
    VirtualPanel(const VirtualPanel&) = delete;
    VirtualPanel& operator=(const VirtualPanel&) = delete;

    bool IsReady() const;         // the terminal and its link exist
    std::string SlavePath() const;

    // Identity and answers.
    void SetSerial(uint32_t serial);        // the panel's own serial (root serial answer)
    void SetKindCode(uint8_t kind);         // identity answer byte 5; 3 by default
    void SetIdentCode(uint8_t ident);       // identity answer byte 6
    void SetSettleFlag(uint8_t answer);     // QuerySettleFlag answer byte; 0 by default
    void SetWriteReady(bool ready);         // StatusWriteReady in every status; true by default
    void SetStatusData(bool hasData, uint32_t word);  // long status answers with this word
    void SetSilent(bool silent);            // answer nothing at all

    // Events: E0..E7 of a FetchEvent answer. HasEvents is set in the status while
    // the queue is not empty.
    void QueueEvent(uint32_t serial, uint8_t type, uint16_t index, uint8_t value);
    void QueueRawEvent(const uint8_t bytes[8]);
    size_t PendingEvents() const;
    // Every event answered and then acknowledged by a flipped toggle, in order.
    std::vector<std::vector<uint8_t>> AcknowledgedEvents() const;

    // Faults: for the next count requests, or for every k-th request from now on
    // (1-based over all requests received after the call).
    void FaultNext(Fault fault, unsigned count = 1);
    void FaultEvery(Fault fault, unsigned k);
    void SetRawAnswer(const std::vector<uint8_t>& bytes);
    void SetDelayMs(unsigned ms);

    // Requests received, each as one frame.
    std::vector<Request> Requests() const;
    void ClearRequests();
    // Waits until at least count requests have been received; false on time-out.
    bool WaitForRequests(size_t count, unsigned timeoutMs) const;

    // Closes the terminal (the station's side sees a hang-up) and, on Replug,
    // creates a new one linked under the same COM number.
    void Unplug();
    bool Replug();

    // Called on the panel's thread for every request received, before answering.
    void SetRequestHook(std::function<void(const std::vector<uint8_t>&)> hook);

private:
    // Left to the implementation; see VirtualPanel.cpp.
    struct State;
    State* state;
};
