// Writes through a carrier polled over a real pseudo-terminal against the
// virtual panel: the carrier's own status decides when a write may be queued.
#include "protocol/PanelLine.h"
#include "tree/P2bTree.h"

namespace {

TEST(CarrierTest, SendWriteWaitsForTheCarriersReadyStatus)
{
    ConfigHome home;
    VirtualPanel panel{PortFolder(), 1};
    ASSERT_TRUE(panel.IsReady());
    panel.SetSerial(RootSerial);
    panel.SetWriteReady(false);
    CP2bTree tree;
    ASSERT_TRUE(tree.OpenPort(1));
    tree.SetPanel(1, RootSerial);
    tree.PollNext();
    ASSERT_TRUE(tree.SlotAt(1).flags & SlotOnline);
    ASSERT_NE(tree.FindPanel(RootSerial), nullptr);

    EXPECT_FALSE(tree.SendWrite(RootSerial, 3, WriteBlockZone)) << "on line, not ready for a write";
    EXPECT_EQ(tree.SlotAt(1).writeType, 0u) << "nothing kept for later";

    panel.SetWriteReady(true);
    tree.PollNext();
    EXPECT_TRUE(tree.SendWrite(RootSerial, 3, WriteBlockZone));
    EXPECT_EQ(tree.SlotAt(1).writeType, static_cast<uint32_t>(WriteBlockZone));
}

}  // namespace
