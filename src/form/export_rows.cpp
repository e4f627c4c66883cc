// File > Save as rows of CSV or TSV.
#include <string>

#include "form/tform1.h"

namespace form {

void TForm1::SaveRowsClick(exporting::RowFormat format)
{
    if (format.header) {
        // The layout names no fields: the header gives the window's names, in join order.
        format.names.clear();
        fields::ForEachJoined(JoinOrder, [&](std::int32_t field) {
            format.names.push_back("No" + std::to_string(field));
        });
    }
    Save(&format);
}

}  // namespace form
