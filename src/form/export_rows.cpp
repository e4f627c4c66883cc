// File > Save as rows of CSV or TSV.
#include <string>

#include "form/tform1.h"

namespace form {

void TForm1::SaveRowsClick(exporting::RowFormat format)
{
    if (format.header) {
        // The header gives each field's name where one is given, else the window's, in join
        // order.
        format.names.clear();
        fields::ForEachJoined(JoinOrder, [&](std::int32_t field) {
            const auto given = std::size_t(field - 1);
            format.names.push_back(given < format.fieldNames.size() &&
                                           !format.fieldNames[given].empty()
                                       ? format.fieldNames[given]
                                       : "No" + std::to_string(field));
        });
    }
    Save(&format);
}

}  // namespace form
