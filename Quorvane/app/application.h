#pragma once

namespace quorvane {

// The whole program: hands the request to a running instance, or becomes the instance.
int runApplication(int argc, char** argv);

}  // namespace quorvane
