/*
 * Picks the backend, PostgreSQL or SQLite; the caller still has to Open it.
 */
#include "central/CentralStore.h"

#include "central/PgStore.h"
#include "central/SqliteStore.h"

std::unique_ptr<CCentralStore> MakeStore(bool postgres)
{
    if (postgres)
        return std::make_unique<CPgStore>();
    return std::make_unique<CSqliteStore>();
}
