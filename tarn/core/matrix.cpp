/*
 * Works on float tensors as matrices in which extent 0 counts the rows and extent 1 the values in
 * a row. create, createShape and polyMulti make their result; the others that produce a matrix
 * write into a tensor that must already have its shape and memory, and extents are not compared.
 * Row steps by the tensor's stride, whereas invert and matDet compute r * n + c and so need rows
 * without gaps.
 */
#include "tarn/core/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"

namespace Tarn {
namespace Math {
namespace {

int Rows(const Tensor* t) { return t->length(0); }
int Width(const Tensor* t) { return t->length(1); }
int RowStride(const Tensor* t) { return t->stride(0); }
// The 64-bit product keeps row times stride from overflowing int in a large matrix.
float* Row(const Tensor* t, int r) { return t->host<float>() + int64_t{r} * RowStride(t); }

}  // namespace

// Wraps data without copying it, so the memory must outlive the use of the tensor, which the
// caller deletes. Lengths are set before the layout because strides depend on them.
Tensor* Matrix::createShape(int width, int height, void* data) {
    auto* matrix = new Tensor(2);
    matrix->setLength(0, height);
    matrix->setLength(1, width);
    TensorUtils::setLinearLayout(matrix);
    matrix->buffer().host = static_cast<uint8_t*>(data);
    return matrix;
}

Tensor* Matrix::create(int width, int height) {
    Tensor shaped(2, Tensor::CAFFE);
    shaped.setLength(0, height);
    shaped.setLength(1, width);
    return new Tensor(&shaped, Tensor::CAFFE, true);
}

// R must not share memory with A or B, as each finished element is stored while later ones still
// read the inputs.
void Matrix::multi(Tensor* R, const Tensor* A, const Tensor* B) {
    const int rows = Rows(A), inner = Width(A), width = Width(B);
    for (int r = 0; r < rows; ++r) {
        const float* a = Row(A, r);
        float* out = Row(R, r);
        for (int c = 0; c < width; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < inner; ++k) {
                sum = std::fmaf(a[k], Row(B, k)[c], sum);
            }
            out[c] = sum;
        }
    }
}

void Matrix::add(Tensor* R, const Tensor* A, const Tensor* B) {
    const bool sameRank = A->dimensions() == B->dimensions();
    for (int r = 0; r < Rows(A); ++r) {
        const float* a = Row(A, r);
        // When the ranks differ, B is taken as a single row that is added to every row of A.
        const float* b = sameRank ? Row(B, r) : B->host<float>();
        float* out = Row(R, r);
        for (int c = 0; c < Width(A); ++c) {
            out[c] = a[c] + b[c];
        }
    }
}

void Matrix::dot(Tensor* R, const Tensor* A, const Tensor* B) {
    for (int r = 0; r < Rows(A); ++r) {
        const float* a = Row(A, r);
        const float* b = Row(B, r);
        float* out = Row(R, r);
        for (int c = 0; c < Width(A); ++c) {
            out[c] = a[c] * b[c];
        }
    }
}

// Gauss-Jordan elimination: the steps that turn a copy of S into the identity turn the identity in
// D into the inverse. For S = {0, 2; 4, 0} the rows are swapped and scaled by 1/4 and 1/2, which
// gives {0, 0.25; 0.5, 0}. A false result can leave D half worked.
bool Matrix::invert(Tensor* D, const Tensor* S) {
    const int n = Rows(S);
    std::unique_ptr<Tensor> work(create(n, n));
    if (n <= 0 || work->host<float>() == nullptr) {
        // An empty matrix counts as inverted; a failed allocation does not.
        return n <= 0;
    }
    // S is square with dense rows; never copy more than the working matrix holds.
    const int bytes = std::min(S->size(), work->size());
    std::memcpy(work->host<float>(), S->host<float>(), bytes > 0 ? bytes : 0);
    float* w = work->host<float>();
    float* d = D->host<float>();
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            d[r * n + c] = r == c ? 1.0f : 0.0f;
        }
    }
    for (int i = 0; i < n; ++i) {
        // Taking the largest magnitude in the column as pivot limits rounding errors and avoids a
        // zero on the diagonal if a row below can replace it.
        int pivot = i;
        for (int k = i + 1; k < n; ++k) {
            if (std::fabs(w[k * n + i]) > std::fabs(w[pivot * n + i])) {
                pivot = k;
            }
        }
        if (pivot != i) {
            for (int c = 0; c < n; ++c) {
                std::swap(w[i * n + c], w[pivot * n + c]);
                std::swap(d[i * n + c], d[pivot * n + c]);
            }
        }
        const float value = w[i * n + i];
        if (value == 0.0f || std::isnan(value)) {
            TARN_PRINT("This matrix have no inverse!\n");
            return false;
        }
        const float scale = 1.0f / value;
        for (int c = 0; c < n; ++c) {
            w[i * n + c] *= scale;
            d[i * n + c] *= scale;
        }
        for (int k = 0; k < n; ++k) {
            if (k == i) continue;
            const float f = w[k * n + i];
            for (int c = 0; c < n; ++c) {
                w[k * n + c] = std::fmaf(-f, w[i * n + c], w[k * n + c]);
                d[k * n + c] = std::fmaf(-f, d[i * n + c], d[k * n + c]);
            }
        }
    }
    return true;
}

void Matrix::transpose(Tensor* D, const Tensor* S) {
    for (int r = 0; r < Rows(D); ++r) {
        float* out = Row(D, r);
        for (int c = 0; c < Width(D); ++c) {
            // S is read while D is written, so the two need separate memory.
            out[c] = Row(S, c)[r];
        }
    }
}

void Matrix::print(const Tensor* T, const char* title) {
    std::string text = title;
    text += "\n";
    // Dimensions after the first are flattened into one line: extents 2, 3, 4 print 2 lines of 12
    // values.
    int perRow = 1;
    for (int i = 1; i < T->dimensions(); ++i) {
        perRow *= T->length(i);
    }
    char value[64];
    for (int r = 0; r < Rows(T); ++r) {
        const float* row = Row(T, r);
        for (int c = 0; c < perRow; ++c) {
            std::snprintf(value, sizeof value, "%.7f\t", row[c]);
            text += value;
        }
        text += "\n";
    }
    TARN_PRINT("%s", text.c_str());
}

void Matrix::mulPerLine(Tensor* R, const Tensor* A, const Tensor* L) {
    const float* lines = L->host<float>();
    for (int r = 0; r < Rows(R); ++r) {
        const float* a = Row(A, r);
        float* out = Row(R, r);
        for (int c = 0; c < Width(R); ++c) {
            out[c] = a[c] * lines[r];
        }
    }
}

void Matrix::divPerLine(Tensor* R, const Tensor* A, const Tensor* L) {
    const float* lines = L->host<float>();
    for (int r = 0; r < Rows(R); ++r) {
        const float* a = Row(A, r);
        float* out = Row(R, r);
        for (int c = 0; c < Width(R); ++c) {
            out[c] = a[c] / lines[r];
        }
    }
}

// Multiplies polynomials given as coefficient rows: {1, 2} times {3, 4} gives {3, 10, 8}, so
// lengths a and b need a + b - 1 places.
std::shared_ptr<Tensor> Matrix::polyMulti(std::shared_ptr<Tensor> A, std::shared_ptr<Tensor> B) {
    const int a = Width(A.get()), b = Width(B.get());
    std::shared_ptr<Tensor> result(create(a + b - 1, 1));
    float* out = result->host<float>();
    const float* x = A->host<float>();
    const float* y = B->host<float>();
    for (int i = 0; i < a + b - 1; ++i) {
        out[i] = 0.0f;
    }
    for (int i = 0; i < b; ++i) {
        for (int j = 0; j < a; ++j) {
            out[i + j] = std::fmaf(y[i], x[j], out[i + j]);
        }
    }
    return result;
}

float Matrix::matDet(const Tensor* M) {
    const int n = Rows(M);
    const float* m = M->host<float>();
    if (n <= 1) {
        return 0.0f;
    }
    if (n == 2) {
        return m[0] * m[3] - m[1] * m[2];
    }
    float sum = 0.0f;
    for (int j = 0; j < n; ++j) {
        float product = 1.0f;
        for (int r = 0; r < n; ++r) product *= m[r * n + (j + r) % n];
        sum += product;
    }
    for (int k = 0; k < n; ++k) {
        float product = 1.0f;
        // Adding n keeps the left side of % positive: for n = 3 and k = 0 the columns are 0, 2, 1.
        for (int r = 0; r < n; ++r) product *= m[r * n + (n + k - r) % n];
        sum -= product;
    }
    return sum;
}

}  // namespace Math
}  // namespace Tarn
