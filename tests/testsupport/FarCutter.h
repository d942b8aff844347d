// A simulated network cutter on another host: it answers discovery and takes
// jobs over TCP from the far side of a link (see common/FarNetwork.h).
#pragma once
#if defined(__linux__)
#include <memory>
#include <string>
#include <vector>

#include "cuttersim/NetSim.h"
#include "testsupport/FarNetwork.h"

namespace testsupport {

struct FarCutter {
  // Near side 10.78.0.1, the cutter at 10.78.0.2. Make it before the program
  // reads its interfaces.
  testsupport::FarNetwork far{"10.78.0.1/24", "10.78.0.2/24"};
  std::unique_ptr<cuttersim::UdpResponder> responder;
  std::unique_ptr<cuttersim::TcpCutter> cutter;

  // Starts the cutter on the far side: discovery answers and TCP port 23.
  void Start(cuttersim::TcpOptions o = {}) {
    far.Run([&] {
      responder = std::make_unique<cuttersim::UdpResponder>(
          "", std::vector<cuttersim::UdpAnswer>{{"", 32001, "ZEPH sim"}});
      o.bindAddress = "0.0.0.0";
      o.port = 23;
      cutter = std::make_unique<cuttersim::TcpCutter>(o);
    });
  }
  ~FarCutter() {
    responder.reset();
    cutter.reset();
  }
};

}  // namespace testsupport
#endif
