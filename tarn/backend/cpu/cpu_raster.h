// The Raster op: makes a virtual tensor real by copying every region of input 0 into output 0.
// Three plans, chosen at resize: packed outputs whose regions move whole groups of four channels
// are copied in packed units; a single region that is exactly a layout conversion runs the
// converter per batch; everything else copies region by region into a plain (NCHW-ordered) view
// of the output, reading packed sources either in place through a fused region or through a
// plain copy made first.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"

namespace Tarn {

class CPURaster : public Execution {
  public:
    using Region = Tensor::InsideDescribe::Region;

    explicit CPURaster(Backend* backend) : Execution(backend) {}
    ~CPURaster() override;

    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // Which plan the last resize chose, for tests and benchmarks.
    enum class Plan { Packed, WholeConvert, General };
    Plan plan() const;

  private:
    ErrorCode executePacked(Tensor* output);
    ErrorCode executeWholeConvert(const std::vector<Tensor*>& inputs, Tensor* output);
    ErrorCode executeGeneral(const std::vector<Tensor*>& inputs, Tensor* output);
    int elementBytes(const Tensor* tensor) const;
    // Runs parts 0 .. count-1 over the runtime's threads; part t takes items t, t+n, ...
    void forEachThread(int itemCount, const std::function<void(int item)>& work) const;

    // Plain NCHW copies of packed sources that cannot be read in place.
    std::map<Tensor*, std::shared_ptr<Tensor>> mLinearCopies;
    // Packed sources that a region of this resize already reads in place.
    std::set<Tensor*> mFusedOrigins;
    // Fused regions, kept here so that the input's own regions stay as geometry made them and a
    // second resize over them plans the same way.
    std::deque<Region> mFusedRegions;
    std::vector<std::pair<const uint8_t*, const Region*>> mRegionSources;
    std::vector<std::pair<const uint8_t*, Region>> mPackedBlits;
    std::shared_ptr<Tensor> mLinearOutput;
    uint8_t* mOutputHost = nullptr;
    bool mZeroOutput = false;
    bool mPackedPath = false;
    // 0 none, 1 a plain layout conversion, 2 one with transposition.
    int mWholeConvert = 0;
    // 0: the element size of the tensor type.
    int mElementBytes = 0;
};

void registerCPURasterCreator();

}  // namespace Tarn
