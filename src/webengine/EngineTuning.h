#pragma once

// How the web engine is set up for the program's few pages: a plain local
// page or two and a map drawn with SVG and canvas. The engine's defaults suit
// a browser; here they cost memory and processor time the program does not
// need, so this picks a lighter set once, before the engine starts.
namespace EngineTuning {

// Call before the first view or profile is made (later calls do nothing).
void prepare();

} // namespace EngineTuning
