// What the first main window tells at the start of jobs that a kill or a
// crash cut short.

#include "app/orvi.h"

#include "admin/dbimport.h"
#include "admin/replication.h"
#include "admin/unfinished_jobs.h"
#include "import/import_data.h"
#include "store/ioorvi.h"
#include "widgets/dialoganswerer.h"

#include <QPointer>

void ORVI::offerUnfinishedAtInit()
{
    // Only the program's first window: the jobs of a window opened later
    // may be running now.
    if (windows() != QList<ORVI *> { this })
        return;
    IOORVI::finishCutSaves();
    QPointer<ORVI> self(this);
    const QList<UNFINISHED_JOBS::Job> jobs = UNFINISHED_JOBS::found();
    for (const UNFINISHED_JOBS::Job &job : jobs) {
        if (!self || retired || exiting)
            return;
        const bool again
            = DialogAnswerer::question(this, UNFINISHED_JOBS::title(job), UNFINISHED_JOBS::text(job));
        // Told: a job run again marks itself anew.
        UNFINISHED_JOBS::end(job.key);
        if (!again || !self || retired || exiting)
            continue;
        switch (job.kind) {
        case UNFINISHED_JOBS::Kind::DumpImport: {
            auto *dialog = new DBIMPORT(this);
            connect(dialog, &DBIMPORT::finished, this, &ORVI::reloadTabsOfEveryWindow);
            dialog->show();
            dialog->repeat(job.file, job.project);
            break;
        }
        case UNFINISHED_JOBS::Kind::PersonImport: {
            auto *dialog = new IMPORT_DATA(this);
            connect(dialog, &IMPORT_DATA::imported, this, &ORVI::reloadTabsOfEveryWindow);
            dialog->show();
            dialog->repeat(job.file, job.project);
            break;
        }
        case UNFINISHED_JOBS::Kind::Replication: {
            REPLICATION *dialog = replicationDialog();
            dialog->repeat(job.partner, job.direction);
            dialog->show();
            break;
        }
        }
    }
}
