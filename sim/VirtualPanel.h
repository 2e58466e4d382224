#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The panel's side of the line, played on the master of a pseudo-terminal whose
// slave is linked as COM<N> in a port folder. It answers every request of the
// station from its own reading of the frame tables (it shares no frame code with
// the station), keeps a queue of events with the toggle semantics and records
// every request it receives.
//
// The panel answers address frames to address 1 until an AssignAddress for its
// serial gives it another address. Every setter may be called from any thread
// while the panel's thread runs.
class VirtualPanel {
public:
    struct Request {
        std::vector<uint8_t> bytes;
        uint64_t timeMs;  // monotonic, milliseconds
    };

    enum class Fault {
        None,
        Silent,       // no answer at all
        Late,         // answer after the delay given by SetDelayMs and SetJitterMs
        BadCheck,     // check byte of the answer XOR 0x01; in a serial frame, which
                      // has none, the last byte XOR 0x80
        WrongLength,  // one byte short
        Raw,          // the bytes given by SetRawAnswer instead of the answer,
                      // also for a request that gets no answer otherwise
    };

    // Creates the pseudo-terminal and links its slave as portFolder/COM<comNumber>
    // (creating the folder, replacing an entry of that name); the link is removed
    // by the destructor when it still leads to this panel's terminal, or where
    // Unplug turned it.
    VirtualPanel(const std::string& portFolder, uint32_t comNumber);
    ~VirtualPanel();
    VirtualPanel(const VirtualPanel&) = delete;
    VirtualPanel& operator=(const VirtualPanel&) = delete;

    bool IsReady() const;  // the terminal and its link exist
    std::string SlavePath() const;
    std::string LinkPath() const;  // portFolder/COM<comNumber>
    // Whether the terminal is in the exclusive mode that a station sets. As on
    // a serial port, the mode ends when the station's last descriptor of the
    // terminal is closed, also when the station was killed and could not give
    // it up (the panel's own descriptor keeps the terminal from ending).
    bool Exclusive() const;

    // Identity and answers. Values go on the line as given, so a kind code with
    // bit 7 set makes an identity answer the station must refuse.
    void SetSerial(uint32_t serial);        // 10300000 by default
    void SetKindCode(uint8_t kind);         // identity answer byte 5; 3 by default
    void SetIdentCode(uint8_t ident);       // identity answer byte 6; 1 by default
    void SetSettleFlag(uint8_t answer);     // QuerySettleFlag answer byte; 0 by default
    void SetWriteReady(bool ready);         // StatusWriteReady in every status; true by default
    void SetStatusData(bool hasData, uint32_t word);  // long status answers with this word
    void SetSilent(bool silent);            // answer nothing at all
    uint8_t Address() const;                // short address given by the last AssignAddress

    // Events: E0..E7 of a FetchEvent answer. HasEvents is set in the status while
    // the queue is not empty.
    void QueueEvent(uint32_t serial, uint8_t type, uint16_t index, uint8_t value);
    void QueueRawEvent(const uint8_t bytes[8]);
    size_t PendingEvents() const;
    // Every event answered and then acknowledged by a flipped toggle, in order;
    // the second form from the first-th on, so a reader can follow the list.
    std::vector<std::vector<uint8_t>> AcknowledgedEvents() const;
    std::vector<std::vector<uint8_t>> AcknowledgedEvents(size_t first) const;

    // Faults: for the next count requests, or for every k-th request from now on
    // (1-based over all requests received after the call). Every-k plans of
    // different faults add up, the first set winning where two meet; FaultNext
    // wins over them. FaultNext(Fault::None) ends its plan, FaultEvery(fault, 0)
    // that fault's plan, FaultEvery(Fault::None, k) every such plan. A faulted
    // request still changes the panel's state as if it had been answered.
    void FaultNext(Fault fault, unsigned count = 1);
    void FaultEvery(Fault fault, unsigned k);
    void SetRawAnswer(const std::vector<uint8_t>& bytes);
    void SetDelayMs(unsigned ms);
    // A Late answer comes a further 0..ms later, drawn anew for each answer.
    void SetJitterMs(unsigned ms);
    // Paces the line at this baud rate, ten bits a byte: a request is heard
    // when its line time after its first byte has passed, and the answer's
    // bytes go out one byte time apart. 0: no pacing.
    void SetBaud(unsigned baud);

    // Requests received, each as one frame, also those with a bad check byte or
    // meant for another panel.
    std::vector<Request> Requests() const;
    void ClearRequests();
    // Waits until at least count requests have been received; false on time-out.
    bool WaitForRequests(size_t count, unsigned timeoutMs) const;

    // Closes the terminal (the station's side sees a hang-up) and leaves the link
    // dangling, leading into a private temporary folder of the panel's, never to
    // the freed terminal number, which the next terminal opened on the machine
    // may get; Replug creates a new terminal and points the same link at it.
    // Events, address and requests are kept across both. Call them from one thread.
    void Unplug();
    bool Replug();

    // Called on the panel's thread for every request received, after it is
    // recorded and before it is answered. The hook may call the setters; a fault
    // it sets already applies to this request.
    void SetRequestHook(std::function<void(const std::vector<uint8_t>&)> hook);

    // One line naming a request and its fields, e.g. "QueryStatus A=1 t=1".
    static std::string Describe(const std::vector<uint8_t>& frame);

private:
    struct State;
    std::unique_ptr<State> state;
};
