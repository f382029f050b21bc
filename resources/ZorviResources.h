#pragma once

// Whether the compiled-in artwork is present (linking zorvi_resources brings it).
bool zorviResourcesAvailable();
